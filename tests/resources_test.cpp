// The helper short of a resource a parent may limit: stack and memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canned_texts.h"
#include "helper_process.h"

namespace {

// Containers and some runners start processes with a small stack; its size must not decide the
// outcome, even when a long host already fills most of it.
TEST(ResourceFaults, SmallStack) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no stack limit a parent sets (RLIMIT_STACK): a program's stack "
                    "size is its own header's";
#else
    constexpr rlim_t stack_limit = 128 * 1024UL;
    // From the stack's top down: the arguments' strings, their pointers and the auxiliary vector
    // (under 4 KiB besides the host); the kernel's random offset of the stack's start (up to 8 KiB
    // on Linux); where the helper links dynamically, the dynamic loader's and the system
    // libraries' start-up (given 48 KiB); and the helper's own frames, a few KiB, given 8. The
    // host takes the rest: 108 KiB for a static helper, 60 KiB for a dynamic one.
    constexpr std::size_t dynamic_start_up = HELPER_IS_STATIC ? 0 : 48 * 1024UL;
    const std::string long_host(
        stack_limit - 4 * 1024UL - 8 * 1024UL - dynamic_start_up - 8 * 1024UL, 'h');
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
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0) << c.host.size() << "-byte host";
        EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1) << c.host.size() << "-byte host";
        // Compared whole, but not printed whole.
        EXPECT_TRUE(outcome.error == c.error) << outcome.error.substr(0, 80);
    }
#endif
}

// Where die cannot have the memory for its message, the status still says failure, nothing
// crashes, and nothing is written. An address-space limit just above what the helper needs to start
// leaves no room for the message of the longest argument, which takes four times the argument's
// size.
TEST(ResourceFaults, NoMemoryForTheMessage) {
#ifdef HELPER_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#endif
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no address-space limit a parent sets on a process (RLIMIT_AS)";
#else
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
        // No program starts in 64 KiB; one that does is not held to the limit.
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
        HelperOutcome answered;
        while (*run.address_space_limit < rlim_t{256} << 20) {
            *run.address_space_limit += step;
            answered = run_helper(run);
            if (answered.status == 0) break;
        }
        ASSERT_EQ(answered.status, 0) << program << " does not start under any limit tried";
        ASSERT_EQ(answered.output, "{}");
        // Two steps more is still far short of the message's 512 KiB.
        *run.address_space_limit += 2 * step;
        // Short of the memory for it, die writes nothing rather than a part of the message.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"forget", argument}, {argument, "x"}}) {
            run.arguments = arguments;
            SCOPED_TRACE(program + " " + arguments[0].substr(0, 10));
            const HelperOutcome outcome = run_helper(run);
            EXPECT_FALSE(outcome.timed_out);
            EXPECT_EQ(outcome.signal, 0);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, "");
            // Not printed whole, for its length.
            EXPECT_TRUE(outcome.error.empty())
                << outcome.error.size() << " bytes: " << outcome.error.substr(0, 80);
        }
    }
#endif
}

} // namespace
