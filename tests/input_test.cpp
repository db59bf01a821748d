// Standard input as clients hand it to store: late, in pieces, through signals, far longer than
// a request, and from a file read past the system's cache.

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
#ifndef _WIN32
#include <sys/socket.h>
#endif
#include <thread>
#include <unistd.h>
#include <vector>

#include "canned_texts.h"
#include "helper_process.h"

namespace {

// A request that comes late, trickles in, or arrives a byte at a time, on a blocking or a
// non-blocking pipe, with pauses that the helper sits through. On a blocking pipe the system does
// the waiting, so that run is what the request costs on this machine as loaded as it is now,
// wake-ups and all. Waiting on a non-blocking pipe must cost no more than that, give or take the
// measure's spread (Wine counts in ticks of its clock), far less than the share of the pauses
// allowed; a helper that spins takes nearly all of them.
TEST(StoreInput, LateOrInPieces) {
    std::vector<std::string> bytes;
    for (const char c : primary_answer)
        bytes.emplace_back(1, c);
    const struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"late", {primary_answer}},
        {"trickling", {"{\"tok", "en\":\"", token, "\" }"}},
        {"a byte at a time", bytes},
    };
    constexpr auto pauses = std::chrono::milliseconds(500);
    for (const auto& c : cases) {
        std::chrono::microseconds blocking_cost{0};
        for (const bool nonblocking : {false, true}) {
            HelperRun run;
            run.arguments = {"store", "example.org"};
            run.nonblocking_input = nonblocking;
            run.feed = [&c, pauses](int fd, pid_t) {
                for (const std::string& piece : c.pieces) {
                    std::this_thread::sleep_for(pauses / c.pieces.size());
                    ASSERT_TRUE(write_all(fd, piece));
                }
            };
            SCOPED_TRACE(std::string(c.what) + (nonblocking ? ", non-blocking" : ", blocking"));
            const HelperOutcome outcome = run_helper(run);
            expect_outcome(outcome, 0, "", "");
            if (nonblocking) {
                EXPECT_LT(outcome.cpu_time, blocking_cost + pauses / 4)
                    << outcome.cpu_time.count() << " us on the processor, " << blocking_cost.count()
                    << " us on a blocking pipe";
            } else {
                blocking_cost = outcome.cpu_time;
            }
        }
    }
}

// A writer that fills a non-blocking pipe faster than it is read, once the helper waits on it:
// the helper wakes for the data, not only for the writer's end.
TEST(StoreInput, NonBlockingPipeFilledWhileTheHelperWaits) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.nonblocking_input = true;
    run.feed = [](int fd, pid_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(
            write_all(fd, "{" + std::string(4 << 20, ' ') + "\"token\":\"" + token + "\"}"));
    };
    const HelperOutcome outcome = run_helper(run);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.error, "");
}

// A long request is read to its end before it is refused: the client never sees a broken pipe,
// and a file handed as input is left at its end.
TEST(StoreInput, LongInputIsReadToTheEndBeforeARefusal) {
    const std::string padding(8 << 20, ' ');
    const struct {
        std::string host;
        std::string input;
        std::string error;
    } cases[] = {
        {"example.org", "[" + padding + "]", unmarshal_failed},
        {"other.example.org", "{" + padding + "\"token\":\"" + token + "\"}",
         "can't store credentials for other.example.org"},
    };
    for (const auto& c : cases) {
        const int fd = file_with(c.input);
        HelperRun run;
        run.arguments = {"store", c.host};
        run.input_fd = fd;
        EXPECT_EQ(run_helper(run).error, c.error);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(c.input.size())) << c.host;
        close(fd);

        bool whole_input_written = false;
        run.input_fd.reset();
        run.feed = [&](int pipe, pid_t) { whole_input_written = write_all(pipe, c.input); };
        EXPECT_EQ(run_helper(run).error, c.error);
        EXPECT_TRUE(whole_input_written) << c.host;
    }
}

// Signals with no handler while store waits for its input change nothing.
TEST(StoreInput, SignalsWhileWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals";
#else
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
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 0) << "nonblocking " << nonblocking;
        EXPECT_EQ(outcome.error, "");
    }
#endif
}

// A request that arrives as one message of a socket that keeps the bounds of each write: a read
// takes the message whole or drops what does not fit in the buffers it is given, so a request
// longer than the first of them, or than a pipe holds, must still arrive whole, and one longer
// than all of them (256 bytes and 256 KiB) is refused rather than taken cut short, even where
// its cut would be a valid request. An empty message ends the input, as the end of a pipe does.
TEST(StoreInput, RequestInDatagrams) {
#ifdef _WIN32
    GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
#else
    const std::string start = "{\"token\":\"" + token + "\",\"padding\":\"";
    const std::vector<MessageSocketType> socket_types = message_socket_types();
    for (const auto& socket_type : socket_types) {
        // The buffers of the first read, and of every read after it.
        constexpr std::size_t chunk = std::size_t{256} * 1024;
        constexpr std::size_t all_buffers = 256 + chunk;
        const std::size_t prefix = start.size();
        const struct {
            std::size_t size;
            std::size_t first_message; // 0: the whole request in one message
        } requests[] = {{257, 0},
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
            // macOS refuses a local datagram past 2048 bytes by default.
            if (sent < 0 && errno == EMSGSIZE && rest > 2048) {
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
#endif
}

// store for `host` with `fd` as its standard input, which it closes afterwards; unused where
// nothing reads past the cache.
[[maybe_unused]] HelperOutcome store_from(int fd, const std::string& host) {
    EXPECT_GE(fd, 0) << std::strerror(errno);
    HelperRun run;
    run.arguments = {"store", host};
    run.input_fd = fd;
    HelperOutcome outcome = run_helper(run);
    close(fd);
    return outcome;
}

#if defined(O_DIRECT) || defined(F_NOCACHE)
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
#endif

// Direct I/O reads only into suitably aligned memory; the outcome must not depend on where the
// read buffer happens to lie. The test runs where the file system refuses reads into unaligned
// memory, so that a misplaced buffer shows; elsewhere it runs wherever uncached reads work at
// all, and then skips, saying that the fallback went untried.
TEST(StoreInput, FileOpenedForDirectInput) {
#if !defined(O_DIRECT) && !defined(F_NOCACHE)
    GTEST_SKIP() << "this system has neither O_DIRECT nor F_NOCACHE";
#else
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
        const HelperOutcome outcome = store_from(open_uncached(chosen->path), "example.org");
        EXPECT_EQ(outcome.status, 0) << "run " << i;
        EXPECT_EQ(outcome.error, "") << "run " << i;
    }
    // The reads above worked, but the helper's fallback for a refused read was never needed.
    if (!aligned_only) {
        GTEST_SKIP() << "no file system tried here refuses direct reads into unaligned memory "
                        "(tried:"
                     << tried << "): the fallback for a refused read is untried";
    }
#endif
}

} // namespace
