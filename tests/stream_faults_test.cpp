// Every way a client can hand the helper odd standard streams or arguments.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "helper_process.h"

// The helper is built with the tests' flags: sanitized when they are.
#if defined(__SANITIZE_ADDRESS__)
#define HELPER_UNDER_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELPER_UNDER_ADDRESS_SANITIZER
#endif
#endif

namespace {

const std::string token = CREDENTIALS_HELPER_TOKEN;
const std::string good = "{\"token\":\"" + token + "\"}";

TEST(StreamFaults, InputInPiecesWithPauses) {
    for (const bool nonblocking : {false, true}) {
        HelperRun run;
        run.arguments = {"store", "example.org"};
        run.nonblocking_input = nonblocking;
        run.feed = [](int fd, pid_t) {
            for (const char c : good) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ASSERT_EQ(write(fd, &c, 1), 1);
            }
        };
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.status, 0) << "nonblocking " << nonblocking;
        EXPECT_EQ(outcome.error, "");
    }
}

// Signals with no handler while store waits for its input change nothing.
TEST(StreamFaults, SignalsWhileWaitingForInput) {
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
            ASSERT_EQ(write(fd, good.data(), good.size()), static_cast<ssize_t>(good.size()));
        };
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 0) << "nonblocking " << nonblocking;
        EXPECT_EQ(outcome.error, "");
    }
}

// The longest single argument Linux passes, 128 KiB with its terminator.
constexpr std::size_t longest_argument = 128 * 1024 - 1;

// A message longer than a non-blocking pipe takes at once leaves in pieces, each going on where
// the last one stopped. Counting, so that no stretch of the argument looks like another.
TEST(StreamFaults, LongMessageThroughNonBlockingError) {
    std::string argument;
    for (int i = 0; argument.size() < longest_argument; ++i)
        argument += std::to_string(i) + ",";
    argument.resize(longest_argument);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"forget", argument}, "can't forget credentials for " + argument},
        {{argument, "x"}, "unknown subcommand \"" + argument + "\"\n"},
    };
    for (const auto& c : cases) {
        HelperRun run;
        run.arguments = c.arguments;
        run.nonblocking_output = true;
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.status, 1);
        // Compared whole, but not printed whole.
        EXPECT_EQ(outcome.error.size(), c.message.size());
        EXPECT_TRUE(outcome.error == c.message) << outcome.error.substr(0, 80);
    }
}

TEST(ArgumentFaults, LongestHostIsShownWhole) {
    const std::string host(longest_argument, 'h');
    const HelperOutcome outcome = run_helper({"forget", host});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "can't forget credentials for " + host);
    EXPECT_EQ(run_helper({"get", host}).output, "{}");
}

TEST(ArgumentFaults, LongestVerbAtItsWidestWhenQuoted) {
    const std::string verb(longest_argument, '\xff');
    std::string literal;
    for (std::size_t i = 0; i < verb.size(); ++i)
        literal += "\\xff";
    const HelperOutcome outcome = run_helper({verb, "example.org"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "unknown subcommand \"" + literal + "\"\n");
}

// Where die cannot have the memory for its message, the status still says failure, and nothing
// crashes. An address-space limit just above what the helper needs to start leaves no room for
// the message of the longest argument, which takes four times the argument's size.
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
        // No program starts in 64 KiB; one that does is not held to the limit.
        constexpr rlim_t step = 64 * 1024;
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
        const struct {
            std::vector<std::string> arguments;
            std::string message; // in full, when the memory was there
        } cases[] = {
            {{"forget", argument}, "can't forget credentials for " + argument},
            {{argument, "x"}, "unknown subcommand \"" + argument + "\"\n"},
        };
        for (const auto& c : cases) {
            run.arguments = c.arguments;
            const HelperOutcome outcome = run_helper(run);
            EXPECT_EQ(outcome.signal, 0) << program;
            EXPECT_EQ(outcome.status, 1) << program;
            EXPECT_EQ(outcome.output, "") << program;
            // Not printed, for its length.
            EXPECT_TRUE(outcome.error != c.message) << program << ": the limit left room for it";
        }
    }
}

// Every byte but NUL, in order: no two of them form a valid UTF-8 sequence, so each byte from
// 0x80 up stands alone.
TEST(ArgumentFaults, EveryByteValue) {
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    std::string literal;
    for (int c = 1; c < 256; ++c) {
        static const char hex[] = "0123456789abcdef";
        const char* named = nullptr;
        switch (c) {
        case '\a': named = "\\a"; break;
        case '\b': named = "\\b"; break;
        case '\f': named = "\\f"; break;
        case '\n': named = "\\n"; break;
        case '\r': named = "\\r"; break;
        case '\t': named = "\\t"; break;
        case '\v': named = "\\v"; break;
        case '"': named = "\\\""; break;
        case '\\': named = "\\\\"; break;
        default: break;
        }
        if (named) {
            literal += named;
        } else if (c >= 0x20 && c < 0x7f) {
            literal += static_cast<char>(c);
        } else {
            literal += std::string("\\x") + hex[c / 16] + hex[c % 16];
        }
    }
    HelperOutcome outcome = run_helper({bytes, bytes});
    EXPECT_EQ(outcome.error, "unknown subcommand \"" + literal + "\"\n");
    outcome = run_helper({"store", bytes}, "{}");
    EXPECT_EQ(outcome.error, "can't store credentials for " + bytes);
    outcome = run_helper({"get", bytes});
    EXPECT_EQ(outcome.output, "{}");
}

} // namespace
