// The checks that packagers' flags turn on, in programs linked over the platform layer: each
// failure is reported on standard error and ends the process by SIGABRT, as over a C library;
// and the stack protector's guard is random.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status;
    std::string output;
    std::string error;
};

std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return text;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Runs `program` with `arguments` and no input, with SIGABRT at its default
// disposition and unblocked, or else ignored and blocked, as a parent may leave it, and without
// core dumps.
Outcome run(const char* program, std::vector<const char*> arguments, bool abort_signal_ignored) {
    arguments.insert(arguments.begin(), program);
    arguments.push_back(nullptr);
    int output[2];
    int error[2];
    if (pipe(output) != 0 || pipe(error) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(error[1], STDERR_FILENO);
        for (const int fd : {output[0], output[1], error[0], error[1]})
            close(fd);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::signal(SIGABRT, abort_signal_ignored ? SIG_IGN : SIG_DFL);
        sigset_t abort_signal;
        sigemptyset(&abort_signal);
        sigaddset(&abort_signal, SIGABRT);
        sigprocmask(abort_signal_ignored ? SIG_BLOCK : SIG_UNBLOCK, &abort_signal, nullptr);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        close(nothing);
        execv(program, const_cast<char* const*>(arguments.data()));
        _exit(126);
    }
    close(output[1]);
    close(error[1]);
    // The programs write a line or two, far less than a pipe holds: one pipe can wait.
    Outcome outcome{};
    outcome.output = read_to_end(output[0]);
    outcome.error = read_to_end(error[0]);
    close(output[0]);
    close(error[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

struct Failure {
    const char* name;
    const char* program;
    std::vector<const char*> arguments;
    // What standard error must start with; an emulator may add its own words after it.
    const char* report;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class ReportedFailure : public testing::TestWithParam<Failure> {};

TEST_P(ReportedFailure, IsWrittenToStandardErrorAndEndsTheProcessBySigabrt) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGABRT ignored and blocked by the parent" : "SIGABRT at default");
        const Outcome outcome = run(GetParam().program, GetParam().arguments, ignored);
        ASSERT_TRUE(WIFSIGNALED(outcome.status))
            << "exited with status " << WEXITSTATUS(outcome.status) << "; standard error:\n"
            << outcome.error;
        EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT) << strsignal(WTERMSIG(outcome.status));
        EXPECT_TRUE(std::regex_search(outcome.error, std::regex(GetParam().report)))
            << "standard error:\n"
            << outcome.error;
        EXPECT_EQ(outcome.output, "");
    }
}

// What the standard library in use writes of a failed check of std::array's operator[].
#if defined(_LIBCPP_VERSION)
constexpr const char* failed_array_bound = R"(^[^\n]*/array:[0-9]+: _LIBCPP_ASSERT '[^\n]+' )"
                                           R"(failed\. out-of-bounds access in std::array<T, N>\n)";
#else
constexpr const char* failed_array_bound =
    R"(^[^\n]*/array:[0-9]+: [^\n]*std::array<[^\n]*operator\[\][^\n]*: Assertion '[^\n]+' )"
    R"(failed\.\n)";
#endif

constexpr const char* stack_smashed = R"(^\*\*\* stack smashing detected \*\*\*: terminated\n)";
constexpr const char* buffer_overflow = R"(^\*\*\* buffer overflow detected \*\*\*: terminated\n)";

const Failure failures[] = {
    {"StackOverrun", STACK_OVERRUN_PATH, {}, stack_smashed},
    {"FailedLibraryAssertion", FAILED_ASSERTION_PATH, {}, failed_array_bound},
    {"FortifiedMemcpy", FORTIFIED_OVERRUN_PATH, {"memcpy", "17"}, buffer_overflow},
    {"FortifiedMemmove", FORTIFIED_OVERRUN_PATH, {"memmove", "17"}, buffer_overflow},
    {"FortifiedMemset", FORTIFIED_OVERRUN_PATH, {"memset", "17"}, buffer_overflow},
// clang 14 makes no checked call of read or poll, as it cannot fold the C library's size test.
#if !defined(__clang__)
    {"FortifiedRead", FORTIFIED_OVERRUN_PATH, {"read", "17"}, buffer_overflow},
    {"FortifiedPoll", FORTIFIED_OVERRUN_PATH, {"poll", "17"}, buffer_overflow},
#endif
};

INSTANTIATE_TEST_SUITE_P(OverThePlatformLayer, ReportedFailure, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& info) {
                             return std::string(info.param.name);
                         });

TEST(FortifiedCall, ThatFitsItsDestinationExactlyIsMade) {
    for (const char* function : {"memcpy", "memmove", "memset", "read", "poll"}) {
        const Outcome outcome = run(FORTIFIED_OVERRUN_PATH, {function, "16"}, false);
        EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0)
            << function << ": " << outcome.error;
    }
}

TEST(StackGuard, IsSeededAnewForEveryRunWithAZeroFirstByte) {
    if (!STACK_GUARD_SEEDED)
        GTEST_SKIP() << "this build's flags leave the stack protector off, so no guard is seeded";
    const Outcome first = run(PRINT_STACK_GUARD_PATH, {}, false);
    const Outcome second = run(PRINT_STACK_GUARD_PATH, {}, false);
    const std::regex guard("[0-9a-f]{14}00");
    for (const Outcome* outcome : {&first, &second}) {
        ASSERT_TRUE(WIFEXITED(outcome->status) && WEXITSTATUS(outcome->status) == 0)
            << outcome->error;
        EXPECT_TRUE(std::regex_match(outcome->output, guard)) << outcome->output;
        EXPECT_NE(outcome->output, "0000000000000000");
    }
    EXPECT_NE(first.output, second.output);
}

} // namespace
