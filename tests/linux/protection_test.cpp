// The checks that packagers' flags turn on, in programs linked over the Linux layer: each
// failure is reported on standard error in one write, in the very bytes the same program over
// the C library writes, and ends the process by SIGABRT; and the stack protector's guard is
// random whatever the process starts with.

#include <gtest/gtest.h>

#include "helper.h"
#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The status of a child that could not turn address randomisation off.
constexpr int personality_refused = 125;

struct Child {
    const char* program;
    std::vector<const char*> arguments = {}; // after the program's name
    // The test's own environment unless given.
    std::optional<std::vector<const char*>> environment = {};
    // SIGABRT ignored and blocked, as a parent may leave it; else at its default and unblocked.
    bool abort_signal_ignored = false;
    bool address_randomisation_off = false;
    // Standard error, when not a pipe read into Outcome::error.
    std::optional<int> error_fd = {};
};

std::string describe(const Child& child) {
    std::string text = child.program;
    for (const char* argument : child.arguments)
        text += std::string(" ") + argument;
    if (child.environment) text += " (" + std::to_string(child.environment->size()) + " variables)";
    return text;
}

[[noreturn]] void start(const Child& child, int output_fd, int error_fd) {
    dup2(output_fd, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(SIGABRT, child.abort_signal_ignored ? SIG_IGN : SIG_DFL);
    sigset_t abort_signal;
    sigemptyset(&abort_signal);
    sigaddset(&abort_signal, SIGABRT);
    sigprocmask(child.abort_signal_ignored ? SIG_BLOCK : SIG_UNBLOCK, &abort_signal, nullptr);
    if (child.address_randomisation_off && personality(ADDR_NO_RANDOMIZE) == -1)
        _exit(personality_refused);
    std::vector<const char*> arguments{child.program};
    arguments.insert(arguments.end(), child.arguments.begin(), child.arguments.end());
    arguments.push_back(nullptr);
    const auto* const argv = const_cast<char* const*>(arguments.data());
    if (child.environment) {
        std::vector<const char*> environment = *child.environment;
        environment.push_back(nullptr);
        execve(child.program, argv, const_cast<char* const*>(environment.data()));
    } else {
        execv(child.program, argv);
    }
    _exit(126);
}

// Runs `child` to its end, or kills it when it hangs, failing the test that ran it.
Outcome run(const Child& child) {
    int output[2];
    int error[2];
    check(pipe2(output, O_CLOEXEC) == 0 && pipe2(error, O_CLOEXEC) == 0, "pipe");
    return run_child(
        {.name = describe(child),
         .in_child = [&] { start(child, output[1], child.error_fd.value_or(error[1])); },
         .output = output[0],
         .error = error[0],
         .child_ends = {output[1], error[1]}});
}

std::string ending(const Outcome& outcome) {
    if (outcome.signal != 0) return std::string("killed by ") + strsignal(outcome.signal);
    return "exited with status " + std::to_string(outcome.status);
}

bool ended_by_sigabrt(const Outcome& outcome) {
    return outcome.signal == SIGABRT;
}

struct Failure {
    const char* name;
    const char* over_layer;
    const char* over_libc; // the same program over the C library
    std::vector<const char*> arguments;
    // The start of the report meant, which the C library's must show; an emulator may add its
    // own words after the report.
    const char* report;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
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
    {"StackOverrun", STACK_OVERRUN_PATH, STACK_OVERRUN_LIBC_PATH, {}, stack_smashed},
    {"FailedLibraryAssertion",
     FAILED_ASSERTION_PATH,
     FAILED_ASSERTION_LIBC_PATH,
     {},
     failed_array_bound},
    {"FortifiedMemcpy",
     FORTIFIED_OVERRUN_PATH,
     FORTIFIED_OVERRUN_LIBC_PATH,
     {"memcpy", "17"},
     buffer_overflow},
    {"FortifiedMemmove",
     FORTIFIED_OVERRUN_PATH,
     FORTIFIED_OVERRUN_LIBC_PATH,
     {"memmove", "17"},
     buffer_overflow},
    {"FortifiedMemset",
     FORTIFIED_OVERRUN_PATH,
     FORTIFIED_OVERRUN_LIBC_PATH,
     {"memset", "17"},
     buffer_overflow},
// clang 14 makes no checked call of poll, as it cannot fold the C library's size test.
#if !defined(__clang__)
    {"FortifiedPoll",
     FORTIFIED_OVERRUN_PATH,
     FORTIFIED_OVERRUN_LIBC_PATH,
     {"poll", "17"},
     buffer_overflow},
#endif
};

class ReportedFailure : public testing::TestWithParam<Failure> {};

// The C library's run shows the failure meant; the layer's must then match it to the byte, and
// end as it does whatever the parent left of SIGABRT.
TEST_P(ReportedFailure, WritesWhatTheCLibraryWritesAndEndsBySigabrt) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGABRT ignored and blocked by the parent" : "SIGABRT at default");
        const Outcome over_libc = run({.program = GetParam().over_libc,
                                       .arguments = GetParam().arguments,
                                       .abort_signal_ignored = ignored});
        ASSERT_TRUE(std::regex_search(over_libc.error, std::regex(GetParam().report)))
            << "over the C library, standard error:\n"
            << over_libc.error;
        ASSERT_TRUE(ended_by_sigabrt(over_libc)) << "over the C library, " << ending(over_libc);
        const Outcome over_layer = run({.program = GetParam().over_layer,
                                        .arguments = GetParam().arguments,
                                        .abort_signal_ignored = ignored});
        ASSERT_TRUE(ended_by_sigabrt(over_layer)) << ending(over_layer);
        EXPECT_EQ(over_layer.error, over_libc.error);
        EXPECT_EQ(over_layer.output, "");
    }
}

// Through a local socket that keeps the bounds of every write, the report arrives as one message
// holding all of it, so that it cannot interleave with another process's writes.
TEST_P(ReportedFailure, LeavesInOneWrite) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0)
        << std::strerror(errno);
    const Child child{
        .program = GetParam().over_layer, .arguments = GetParam().arguments, .error_fd = ends[1]};
    const Outcome outcome = run(child);
    close(ends[1]);
    const std::vector<std::string> messages = messages_waiting(ends[0]);
    close(ends[0]);
    EXPECT_TRUE(ended_by_sigabrt(outcome)) << ending(outcome);

    // Every report is one line; an emulator's words, if any, follow it.
    const Outcome over_libc =
        run({.program = GetParam().over_libc, .arguments = GetParam().arguments});
    const std::string report = over_libc.error.substr(0, over_libc.error.find('\n') + 1);
    ASSERT_FALSE(messages.empty()) << "nothing written";
    EXPECT_EQ(messages.front(), report);
    std::string everything;
    for (const std::string& message : messages)
        everything += message;
    EXPECT_EQ(everything, over_libc.error) << "in " << messages.size() << " messages";
}

INSTANTIATE_TEST_SUITE_P(OverTheLayer, ReportedFailure, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& info) {
                             return std::string(info.param.name);
                         });

// A call that fits is made whole, and changes nothing past its length.
TEST(FortifiedCall, ThatFitsItsDestinationExactlyIsMade) {
    for (const char* function : {"memcpy", "memmove", "memset", "poll"}) {
        for (const char* length : {"15", "16"}) {
            const Outcome outcome =
                run({.program = FORTIFIED_OVERRUN_PATH, .arguments = {function, length}});
            if (outcome.hung) return;
            EXPECT_TRUE(outcome.signal == 0 && outcome.status == 0)
                << function << " of " << length << " bytes: " << ending(outcome) << "; "
                << outcome.error;
        }
    }
}

// Whether a guard must be seeded, this test's own compile tells, under the build's flags: not
// the configure check that decides to seed it, which would skip the test when it missed the
// protector.
#if defined(__SSP__) || defined(__SSP_STRONG__) || defined(__SSP_ALL__) || defined(__SSP_EXPLICIT__)
constexpr bool stack_protector_on = true;
#else
constexpr bool stack_protector_on = false;
#endif

constexpr const char* protector_off =
    "this build's flags leave the stack protector off: no code reads the guard, and the layer "
    "does not seed it";

// The guard print_stack_guard printed, checked to be one that the layer seeded.
std::string guard_of(const Child& child, const Outcome& outcome) {
    EXPECT_TRUE(outcome.signal == 0 && outcome.status == 0)
        << describe(child) << ": " << ending(outcome) << "; " << outcome.error;
    // 64 random bits, but for a zero first byte, as the C library's guard.
    EXPECT_TRUE(std::regex_match(outcome.output, std::regex("[0-9a-f]{14}00")))
        << describe(child) << ": " << outcome.output;
    EXPECT_NE(outcome.output, "0000000000000000") << describe(child) << ": the guard is not seeded";
    return outcome.output;
}

// The seed is found past the arguments and the environment, whose counts move it.
TEST(StackGuard, IsSeededAnewForAnyCountOfArgumentsAndVariables) {
    if (!stack_protector_on) GTEST_SKIP() << protector_off;
    const std::vector<const char*> argument_lists[] = {{}, {"one"}};
    const std::vector<const char*> environments[] = {
        {}, {"A=1"}, {"A=1", "B=2"}, {"A=1", "B=2", "C=3"}};
    std::map<std::string, std::string> seen; // each guard, and the run that printed it
    for (const auto& arguments : argument_lists) {
        for (const auto& environment : environments) {
            const Child child{.program = PRINT_STACK_GUARD_PATH,
                              .arguments = arguments,
                              .environment = environment};
            const Outcome outcome = run(child);
            if (outcome.hung) return;
            const std::string guard = guard_of(child, outcome);
            const auto [earlier, fresh] = seen.emplace(guard, describe(child));
            EXPECT_TRUE(fresh) << describe(child) << ": the guard of " << earlier->second;
        }
    }
    // Each of the seven random bytes takes more than one value over the runs: a guard filled
    // from only part of the random bytes keeps some of them fixed. Two hex digits a byte, the
    // zero byte last; a random byte repeats over all eight runs once in 2^56.
    for (std::size_t byte = 0; byte < 7; ++byte) {
        std::set<std::string> values;
        for (const auto& [guard, run] : seen)
            values.insert(guard.substr(std::min(2 * byte, guard.size()), 2));
        EXPECT_GT(values.size(), 1U) << "byte " << 7 - byte << " of the guard never changes";
    }
}

// Without address randomisation two runs start with the same stack: a guard that came from an
// address there, rather than from random bytes, would repeat.
TEST(StackGuard, IsSeededAnewWithAddressRandomisationOff) {
    if (!stack_protector_on) GTEST_SKIP() << protector_off;
    const Child child{.program = PRINT_STACK_GUARD_PATH,
                      .environment = std::vector<const char*>{},
                      .address_randomisation_off = true};
    const Outcome first = run(child);
    if (first.status == personality_refused)
        GTEST_SKIP() << "this system refuses to turn address randomisation off";
    const Outcome second = run(child);
    EXPECT_NE(guard_of(child, first), guard_of(child, second));
}

// A process that the kernel gave no random bytes cannot have a guard no one knows: it ends as a
// broken one does, rather than run with the guard it had.
TEST(StackGuard, EndsTheProcessWithoutTheKernelsRandomBytes) {
    const Outcome outcome = run({.program = UNSEEDED_STACK_GUARD_PATH});
    EXPECT_TRUE(ended_by_sigabrt(outcome)) << ending(outcome);
    EXPECT_EQ(outcome.error.substr(0, outcome.error.find('\n') + 1),
              "*** no random bytes for the stack guard ***: terminated\n");
}

} // namespace
