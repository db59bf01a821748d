// Each read failure that can be provoked here, through the real process: store ends with the
// system's text for the error, before it looks at the host. Where the helper is built over its
// own Linux layer, it writes the very bytes the helper over the C library writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>

#include "helper.h"
#include "read_failures.h"

namespace {

const std::string message_start = "invalid input: read /dev/stdin: ";

// Whether `message` reports `error` and no other, whatever the case of its letters.
bool reports(const std::string& message, int error) {
    const std::string reason = message.substr(std::min(message_start.size(), message.size()));
    return message.starts_with(message_start) &&
           strcasecmp(reason.c_str(), std::strerror(error)) == 0;
}

// store reading the input `failure` opens, or nothing where the system lacks what that needs:
// then `absent` says what.
std::optional<Outcome> store_reading(const std::string& program, const ReadFailure& failure,
                                     std::string& absent) {
    std::thread peer;
    const int fd = failure.open_input(peer, absent);
    if (!absent.empty()) return std::nullopt;
    EXPECT_GE(fd, 0) << failure.what << ": " << std::strerror(errno);
    HelperRun run;
    run.program = program;
    run.arguments = {"store", failure.host};
    run.input_fd = fd;
    Outcome outcome = run_helper(run);
    if (peer.joinable()) peer.join();
    close(fd);
    return outcome;
}

TEST_P(ReadFailures, EndStoreWithTheSystemsText) {
    const ReadFailure& failure = GetParam();
    std::string absent;
    const std::optional<Outcome> run = store_reading(HELPER_PATH, failure, absent);
    if (!run) GTEST_SKIP() << "this system has " << absent;
    const Outcome& outcome = *run;
    if (failure.text != nullptr) {
        expect_outcome(outcome, 1, "", message_start + failure.text);
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "");
        EXPECT_TRUE(reports(outcome.error, failure.error)) << outcome.error;
    }
#ifdef LIBC_HELPER_PATH
    const std::optional<Outcome> libc_run = store_reading(LIBC_HELPER_PATH, failure, absent);
    ASSERT_TRUE(libc_run) << absent;
    const Outcome& with_libc = *libc_run;
    EXPECT_TRUE(reports(with_libc.error, failure.error)) << with_libc.error;
    EXPECT_EQ(with_libc.status, 1);
    EXPECT_EQ(outcome.error, with_libc.error);
    EXPECT_EQ(outcome.status, with_libc.status);
    EXPECT_EQ(outcome.output, with_libc.output);
#endif
}

// What every system fails alike; each system's own file adds its own.
INSTANTIATE_TEST_SUITE_P(
    Provoked, ReadFailures,
    testing::Values(
        // Another host than the primary one: the failure is reported before the host is judged.
        ReadFailure{"open for writing only", "other.example.org", EBADF, "bad file descriptor",
                    [](std::thread&, std::string&) { return null_device_for_writing(); }},
        ReadFailure{"a directory", "example.org", EISDIR, "is a directory",
                    [](std::thread&, std::string&) { return opened_folder(); }}));

} // namespace
