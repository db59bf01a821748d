// Every way a client can hand the helper odd standard streams or arguments.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

#include "helper_process.h"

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
