// Each read failure that can be provoked here, through the real process: the helper over its own
// platform layer writes the very bytes the helper over the C library writes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "helper_process.h"

namespace {

struct ReadFailure {
    const char* what;
    int error;
    std::function<int()> open_input; // a descriptor whose read fails with `error`
};

void PrintTo(const ReadFailure& failure, std::ostream* os) {
    *os << failure.what;
}

// A pseudo-terminal's master side reads EIO once its terminal side has been closed.
int terminal_master_without_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    close(terminal);
    return master;
}

int connection_reset_by_peer() {
    const auto ends = loopback_connection();
    const linger reset{1, 0}; // closing with a zero linger time sends a reset
    if (setsockopt(ends.first, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0) return -1;
    close(ends.first);
    return ends.second;
}

std::string expected_message(int error) {
    std::string reason = std::strerror(error);
    if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return "invalid input: read /dev/stdin: " + reason;
}

HelperOutcome store_reading(const std::string& program, const ReadFailure& failure) {
    const int fd = failure.open_input();
    EXPECT_GE(fd, 0) << failure.what << ": " << std::strerror(errno);
    HelperRun run;
    run.program = program;
    run.arguments = {"store", "example.org"};
    run.input_fd = fd;
    HelperOutcome outcome = run_helper(run);
    close(fd);
    return outcome;
}

class ReadFailures : public testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailures, SameMessageFromBothBuilds) {
    const HelperOutcome without_libc = store_reading(HELPER_PATH, GetParam());
    const HelperOutcome with_libc = store_reading(LIBC_HELPER_PATH, GetParam());
    // The error meant, and no other.
    EXPECT_EQ(with_libc.error, expected_message(GetParam().error));
    EXPECT_EQ(with_libc.status, 1);
    EXPECT_EQ(without_libc.error, with_libc.error);
    EXPECT_EQ(without_libc.status, with_libc.status);
    EXPECT_EQ(without_libc.output, with_libc.output);
}

INSTANTIATE_TEST_SUITE_P(
    Provoked, ReadFailures,
    testing::Values(
        ReadFailure{"open for writing only", EBADF,
                    [] { return open("/dev/null", O_WRONLY | O_CLOEXEC); }},
        ReadFailure{"a directory", EISDIR, [] { return open("/", O_RDONLY | O_CLOEXEC); }},
        ReadFailure{"an epoll instance, which has nothing to read", EINVAL,
                    [] { return epoll_create1(EPOLL_CLOEXEC); }},
        ReadFailure{"a terminal master whose terminal has closed", EIO,
                    terminal_master_without_terminal},
        ReadFailure{"a TCP socket never connected", ENOTCONN,
                    [] { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }},
        ReadFailure{"a TCP connection reset by its peer", ECONNRESET, connection_reset_by_peer}));

} // namespace
