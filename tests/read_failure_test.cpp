// Each read failure that can be provoked here, through the real process: store ends with the
// system's text for the error, before it looks at the host. Where the helper is built over its
// own Linux layer, it writes the very bytes the helper over the C library writes.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <strings.h>
#ifndef _WIN32
#include <sys/socket.h>
#endif
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif

#include "canned_texts.h"
#include "child_process.h"
#include "helper_process.h"

namespace {

struct ReadFailure {
    const char* what;
    std::string host;
    int error;
    // The system's text for `error`, as the manual page gives it; else null, and the helper's
    // text is compared with the one the helper over the C library writes.
    const char* text;
    // A descriptor whose read fails with `error`; what it leaves in `peer` runs beside the helper.
    // Where the system lacks what it needs, it says what in `absent` and returns -1.
    std::function<int(std::thread& peer, std::string& absent)> open_input;
};

void PrintTo(const ReadFailure& failure, std::ostream* os) {
    *os << failure.what;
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

#ifdef _WIN32
int write_only_null_device(std::thread& /*peer*/, std::string& /*absent*/) {
    return descriptor_of(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
}

int a_directory(std::thread& /*peer*/, std::string& /*absent*/) {
    wchar_t folder[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    return descriptor_of(CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

int connection_reset_after_part_of_the_input(std::thread& /*peer*/, std::string& absent) {
    absent = "no TCP connection that the Windows runner hands over (it links no Winsock)";
    return -1;
}
#else
int write_only_null_device(std::thread& /*peer*/, std::string& /*absent*/) {
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int a_directory(std::thread& /*peer*/, std::string& /*absent*/) {
    return open("/", O_RDONLY | O_CLOEXEC);
}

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
#endif

const std::string message_start = "invalid input: read /dev/stdin: ";

// Whether `message` reports `error` and no other, whatever the case of its letters.
bool reports(const std::string& message, int error) {
    const std::string reason = message.substr(std::min(message_start.size(), message.size()));
    return message.starts_with(message_start) &&
           strcasecmp(reason.c_str(), std::strerror(error)) == 0;
}

// store reading the input `failure` opens, or nothing where the system lacks what that needs:
// then `absent` says what.
std::optional<HelperOutcome> store_reading(const std::string& program, const ReadFailure& failure,
                                           std::string& absent) {
    std::thread peer;
    const int fd = failure.open_input(peer, absent);
    if (!absent.empty()) return std::nullopt;
    EXPECT_GE(fd, 0) << failure.what << ": " << std::strerror(errno);
    HelperRun run;
    run.program = program;
    run.arguments = {"store", failure.host};
    run.input_fd = fd;
    HelperOutcome outcome = run_helper(run);
    if (peer.joinable()) peer.join();
    close(fd);
    return outcome;
}

class ReadFailures : public testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailures, EndStoreWithTheSystemsText) {
    const ReadFailure& failure = GetParam();
    std::string absent;
    const std::optional<HelperOutcome> run = store_reading(HELPER_PATH, failure, absent);
    if (!run) GTEST_SKIP() << "this system has " << absent;
    const HelperOutcome& outcome = *run;
    if (failure.text != nullptr) {
        expect_outcome(outcome, 1, "", message_start + failure.text);
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "");
        EXPECT_TRUE(reports(outcome.error, failure.error)) << outcome.error;
    }
#ifdef LIBC_HELPER_PATH
    const std::optional<HelperOutcome> libc_run = store_reading(LIBC_HELPER_PATH, failure, absent);
    ASSERT_TRUE(libc_run) << absent;
    const HelperOutcome& with_libc = *libc_run;
    EXPECT_TRUE(reports(with_libc.error, failure.error)) << with_libc.error;
    EXPECT_EQ(with_libc.status, 1);
    EXPECT_EQ(outcome.error, with_libc.error);
    EXPECT_EQ(outcome.status, with_libc.status);
    EXPECT_EQ(outcome.output, with_libc.output);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Provoked, ReadFailures,
    testing::Values(
        // Another host than the primary one: the failure is reported before the host is judged.
        ReadFailure{"open for writing only", "other.example.org", EBADF, "bad file descriptor",
                    write_only_null_device},
        ReadFailure{"a directory", "example.org", EISDIR, "is a directory", a_directory},
        ReadFailure{"a TCP connection reset after part of the input", "example.org", ECONNRESET,
                    nullptr, connection_reset_after_part_of_the_input}));

#ifdef _WIN32
// A pipe's write end reads as a handle not open for reading, as on Linux.
INSTANTIATE_TEST_SUITE_P(Windows, ReadFailures,
                         testing::Values(ReadFailure{
                             "a pipe's write end", "example.org", EBADF, "bad file descriptor",
                             [](std::thread&, std::string&) {
                                 HANDLE reader = nullptr;
                                 HANDLE writer = nullptr;
                                 check(CreatePipe(&reader, &writer, nullptr, 0) != 0, "CreatePipe");
                                 CloseHandle(reader);
                                 return descriptor_of(writer);
                             }}));
#endif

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
