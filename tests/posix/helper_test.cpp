// What only POSIX systems hand the helper: signals while it waits, local sockets that keep the
// bounds of each message, a file read past the system's cache, limits on its stack and address
// space, and the read failures of descriptors of their own kinds.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/epoll.h>
#endif

#include "canned_texts.h"
#include "helper.h"
#include "read_failures.h"
#include "system.h"

namespace {

// Signals with no handler while store waits for its input change nothing.
TEST(StoreInput, SignalsWhileWaiting) {
    for (const bool nonblocking : {false, true}) {
        HelperRun run;
        run.arguments = {"store", "example.org"};
        run.nonblocking_input = nonblocking;
        run.feed = [](int fd, pid_t helper) {
            for (const int signal : {SIGWINCH, SIGCHLD, SIGURG, SIGSTOP, SIGCONT, SIGWINCH}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                kill(helper, signal);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_EQ(write(fd, primary_answer.data(), primary_answer.size()),
                      static_cast<ssize_t>(primary_answer.size()));
        };
        const Outcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 0) << "nonblocking " << nonblocking;
        EXPECT_EQ(outcome.error, "");
    }
}

// A request that arrives as one message of a socket that keeps the bounds of each write: a read
// takes the message whole or drops what does not fit in the buffers it is given, so a request
// longer than the first of them, or than a pipe holds, must still arrive whole, and one longer
// than all of them is refused rather than taken cut short, even where
// its cut would be a valid request. An empty message ends the input, as the end of a pipe does.
TEST(StoreInput, RequestInDatagrams) {
    const std::string start = "{\"token\":\"" + token + "\",\"padding\":\"";
    const std::vector<MessageStreamKind> socket_types = message_stream_kinds();
    for (const auto& socket_type : socket_types) {
        // The buffers of the first read, and of every read after it.
        constexpr std::size_t chunk = Input::chunk_size;
        constexpr std::size_t all_buffers = Input::start_size + chunk;
        const std::size_t prefix = start.size();
        const struct {
            std::size_t size;
            std::size_t first_message; // 0: the whole request in one message
        } requests[] = {{Input::start_size + 1, 0},
                        {325, 0},
                        {65537, 0},
                        {all_buffers - 1, 0},
                        {all_buffers + 1, 0},
                        {all_buffers + 2, 0},
                        {prefix + chunk - 1, prefix},
                        {prefix + chunk + 1, prefix}};
        for (const auto& [size, first_message] : requests) {
            SCOPED_TRACE(std::string(socket_type.name) + ", " + std::to_string(size) + " bytes, " +
                         std::to_string(first_message) + " in the first message");
            const std::size_t cut_at = first_message == 0 ? all_buffers : first_message + chunk;
            const bool fits = size < cut_at;
            // Past the buffers, the request is whole and valid up to where a read cuts it.
            const std::size_t valid = fits ? size : cut_at;
            const std::string request = start + std::string(valid - prefix - 2, 'x') + "\"}" +
                                        std::string(size - valid, ' ');
            int ends[2];
            ASSERT_EQ(socketpair(AF_UNIX, socket_type.type, 0, ends), 0) << std::strerror(errno);
            close_on_exec(ends[0]);
            close_on_exec(ends[1]);
            const int room = 1 << 20;
            setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            if (first_message != 0) {
                ASSERT_EQ(send(ends[1], request.data(), first_message, 0),
                          static_cast<ssize_t>(first_message))
                    << std::strerror(errno);
            }
            const std::size_t rest = request.size() - first_message;
            const ssize_t sent = send(ends[1], request.data() + first_message, rest, 0);
            if (sent < 0 && errno == EMSGSIZE && rest > macos_datagram_limit) {
                close(ends[0]);
                close(ends[1]);
                continue;
            }
            ASSERT_EQ(sent, static_cast<ssize_t>(rest)) << std::strerror(errno);
            ASSERT_EQ(send(ends[1], "", 0, 0), 0) << std::strerror(errno);
            HelperRun run;
            run.arguments = {"store", "example.org"};
            run.input_fd = ends[0];
            if (fits) {
                expect_outcome(run_helper(run), 0, "", "");
            } else {
                expect_outcome(run_helper(run), 1, "",
                               "invalid input: read /dev/stdin: message too long");
            }
            close(ends[0]);
            close(ends[1]);
        }
    }
    if (socket_types.empty()) {
        GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
    }
}

// store for `host` with `fd` as its standard input, which it closes afterwards.
Outcome store_from(int fd, const std::string& host) {
    EXPECT_GE(fd, 0) << std::strerror(errno);
    HelperRun run;
    run.arguments = {"store", host};
    run.input_fd = fd;
    Outcome outcome = run_helper(run);
    close(fd);
    return outcome;
}

// Opens `path` for reading past the system's cache: O_DIRECT where it exists, F_NOCACHE on macOS.
int open_uncached(const std::string& path) {
#ifdef O_DIRECT
    return open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
#else
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fcntl(fd, F_NOCACHE, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#endif
}

// A file holding `content` in `folder`, where one can be made, for as long as this lives.
struct ScratchFile {
    std::string path;
    ScratchFile(const std::string& folder, const std::string& content) {
        std::string pattern = folder + "/credentials-helper-direct-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        const bool written = write_all(fd, content);
        close(fd);
        if (written) {
            path = pattern;
        } else {
            unlink(pattern.c_str());
        }
    }
    ~ScratchFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

enum class Uncached { refused, unaligned_reads_too, aligned_reads_only };

// How reading `path`, which holds `content`, past the cache goes in its file system.
Uncached uncached_reads(const std::string& path, const std::string& content) {
    const int fd = open_uncached(path);
    if (fd < 0) return Uncached::refused;
    // Into memory aligned as the helper's read buffer is, then into memory a byte off.
    constexpr std::size_t size = 16 * 1024UL;
    alignas(size) static char buffer[2 * size];
    const bool aligned = pread(fd, buffer, size, 0) == static_cast<ssize_t>(content.size()) &&
                         std::string(buffer, content.size()) == content;
    const bool unaligned = pread(fd, buffer + 1, size, 0) >= 0;
    close(fd);
    if (!aligned) return Uncached::refused;
    return unaligned ? Uncached::unaligned_reads_too : Uncached::aligned_reads_only;
}

// Direct I/O reads only into suitably aligned memory; the outcome must not depend on where the
// read buffer happens to lie. The test runs where the file system refuses reads into unaligned
// memory, so that a misplaced buffer shows; elsewhere it runs wherever uncached reads work at
// all, and then skips, saying that the fallback went untried.
TEST(StoreInput, FileOpenedForDirectInput) {
    std::vector<std::string> folders = {SCRATCH_DIR, "/var/tmp"};
    if (const char* home = std::getenv("HOME")) folders.emplace_back(home);
    folders.emplace_back("/tmp");
    folders.emplace_back(".");
    std::unique_ptr<ScratchFile> chosen;
    Uncached chosen_reads = Uncached::refused;
    std::string tried;
    for (const std::string& folder : folders) {
        auto file = std::make_unique<ScratchFile>(folder, primary_answer);
        const Uncached reads =
            file->path.empty() ? Uncached::refused : uncached_reads(file->path, primary_answer);
        tried += " " + folder;
        if (reads > chosen_reads) {
            chosen = std::move(file);
            chosen_reads = reads;
        }
        if (reads == Uncached::aligned_reads_only) break;
    }
    if (!chosen) GTEST_SKIP() << "no file system here reads past its cache:" << tried;
    const bool aligned_only = chosen_reads == Uncached::aligned_reads_only;
    RecordProperty("uncached_file", chosen->path);
    RecordProperty("unaligned_reads_refused", aligned_only ? "yes" : "no");
    std::cout << "reading " << chosen->path << " past the cache; reads into unaligned memory "
              << (aligned_only ? "fail" : "work") << " there\n";
    for (int i = 0; i < 50; ++i) {
        const Outcome outcome = store_from(open_uncached(chosen->path), "example.org");
        EXPECT_EQ(outcome.status, 0) << "run " << i;
        EXPECT_EQ(outcome.error, "") << "run " << i;
    }
    // The reads above worked, but the helper's fallback for a refused read was never needed.
    if (!aligned_only) {
        GTEST_SKIP() << "no file system tried here refuses direct reads into unaligned memory "
                        "(tried:"
                     << tried << "): the fallback for a refused read is untried";
    }
}

// Containers and some runners start processes with a small stack; its size must not decide the
// outcome, even when a long host already fills most of it.
TEST(ResourceFaults, SmallStack) {
    constexpr rlim_t stack_limit = 128 * 1024UL;
    // From the stack's top down, each given its most with room to spare: the arguments' strings
    // but the host's, their pointers and the auxiliary vector; the kernel's random offset of the
    // stack's start, at its largest on Linux; where the helper links dynamically, the dynamic
    // loader's and the system libraries' start-up; and the helper's own frames. The host takes the
    // rest.
    constexpr std::size_t arguments_and_vector = 4 * 1024UL;
    constexpr std::size_t random_offset = 8 * 1024UL;
    constexpr std::size_t dynamic_start_up = HELPER_IS_STATIC ? 0 : 48 * 1024UL;
    constexpr std::size_t own_frames = 8 * 1024UL;
    const std::string long_host(
        stack_limit - arguments_and_vector - random_offset - dynamic_start_up - own_frames, 'h');
    const struct {
        std::string host;
        std::string error;
    } cases[] = {{"example.org", ""}, {long_host, "can't store credentials for " + long_host}};
    for (const auto& c : cases) {
        HelperRun run;
        run.arguments = {"store", c.host};
        run.input = primary_answer;
        run.stack_limit = stack_limit;
        run.empty_environment = true;
        const Outcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0) << c.host.size() << "-byte host";
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1) << c.host.size() << "-byte host";
        // Compared whole, but not printed whole.
        EXPECT_TRUE(outcome.error == c.error) << outcome.error.substr(0, 80);
    }
}

// Where die cannot have the memory for its message, the status still says failure, nothing
// crashes, and nothing is written. An address-space limit just above what the helper needs to start
// leaves no room for the message of the longest argument, which takes four times the argument's
// size.
TEST(ResourceFaults, NoMemoryForTheMessage) {
#ifdef HELPER_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#endif
    const std::string argument(longest_argument, 'h');
    std::vector<std::string> programs = {HELPER_PATH};
#ifdef LIBC_HELPER_PATH
    programs.emplace_back(LIBC_HELPER_PATH);
#endif
    for (const std::string& program : programs) {
        HelperRun run;
        run.program = program;
        run.empty_environment = true;
        run.arguments = {"get", argument};
        // No program starts within one step; one that does is not held to the limit.
        constexpr rlim_t step = 64 * 1024UL;
        run.address_space_limit = step;
        const int probe = run_helper(run).status;
        if (probe == 0) {
            GTEST_SKIP() << "this system does not hold the helper to an address-space limit "
                            "(RLIMIT_AS); qemu-user and macOS do not";
        }
        if (probe == limit_refused)
            GTEST_SKIP() << "this system refuses so low an address-space limit";
        // The least limit, to a step, under which the helper answers with nothing to allocate.
        Outcome answered;
        while (*run.address_space_limit < rlim_t{256} << 20) {
            *run.address_space_limit += step;
            answered = run_helper(run);
            if (answered.status == 0) break;
        }
        ASSERT_EQ(answered.status, 0) << program << " does not start under any limit tried";
        ASSERT_EQ(answered.output, "{}");
        // Two steps more are still far short of the message, four times the argument's size.
        *run.address_space_limit += 2 * step;
        // Short of the memory for it, die writes nothing rather than a part of the message.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"forget", argument}, {argument, "x"}}) {
            run.arguments = arguments;
            SCOPED_TRACE(program + " " + arguments[0].substr(0, 10));
            const Outcome outcome = run_helper(run);
            EXPECT_FALSE(outcome.hung);
            EXPECT_EQ(outcome.signal, 0);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, "");
            // Not printed whole, for its length.
            EXPECT_TRUE(outcome.error.empty())
                << outcome.error.size() << " bytes: " << outcome.error.substr(0, 80);
        }
    }
}

#ifdef __linux__
// A pseudo-terminal's master side reads EIO once its terminal side has been closed.
int terminal_master_without_terminal(std::thread& /*peer*/, std::string& absent) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        // No /dev/ptmx, no devpts mounted, or no access to them, as in some containers.
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO || errno == EACCES ||
            errno == EPERM) {
            absent = std::string("no pseudo-terminal (posix_openpt: ") + std::strerror(errno) + ")";
        }
        return -1;
    }
    if (grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    close(terminal);
    return master;
}
#endif

const char* const no_loopback = "no loopback interface to connect over";

// Closing with a zero linger time sends a reset.
void reset(int socket) {
    const linger now{1, 0};
    EXPECT_EQ(setsockopt(socket, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
    close(socket);
}

#ifdef __linux__
int connection_reset_by_peer(std::thread& /*peer*/, std::string& absent) {
    const auto [client, server] = loopback_connection();
    if (client < 0) {
        absent = no_loopback;
        return -1;
    }
    reset(client);
    return server;
}
#endif

// A connection that breaks after part of the request has arrived: a read failure, not a short
// document.
int connection_reset_after_part_of_the_input(std::thread& peer, std::string& absent) {
    const auto [client, server] = loopback_connection();
    if (client < 0) {
        absent = no_loopback;
        return -1;
    }
    peer = std::thread([client = client] {
        EXPECT_TRUE(write_all(client, "{\"token\":\"" + token.substr(0, 3)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reset(client);
    });
    return server;
}

// Descriptors of kinds that only the POSIX systems hand over here.
INSTANTIATE_TEST_SUITE_P(Posix, ReadFailures,
                         testing::Values(ReadFailure{
                             "a TCP connection reset after part of the input", "example.org",
                             ECONNRESET, nullptr, connection_reset_after_part_of_the_input}));

#ifdef __linux__
// The errors Linux gives these; other systems may read some of them otherwise.
INSTANTIATE_TEST_SUITE_P(
    Linux, ReadFailures,
    testing::Values(
        ReadFailure{"an epoll instance, which has nothing to read", "example.org", EINVAL, nullptr,
                    [](std::thread&, std::string&) { return epoll_create1(EPOLL_CLOEXEC); }},
        ReadFailure{"a terminal master whose terminal has closed", "example.org", EIO, nullptr,
                    terminal_master_without_terminal},
        ReadFailure{"a TCP socket never connected", "example.org", ENOTCONN, nullptr,
                    [](std::thread&, std::string&) {
                        return close_on_exec(socket(AF_INET, SOCK_STREAM, 0));
                    }},
        ReadFailure{"a TCP connection reset by its peer", "example.org", ECONNRESET, nullptr,
                    connection_reset_by_peer}));
#endif

} // namespace
