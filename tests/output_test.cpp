// What the helper's writes meet: a stream that keeps the bounds of each write, a non-blocking
// pipe that takes a part at a time, a reader that has gone.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "canned_texts.h"
#include "helper.h"

namespace {

// Each answer and each message leaves in one write: through a stream that keeps the bounds of
// every write, the client receives exactly one message, holding all of it.
TEST(OneWrite, EachAnswerAndMessage) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        bool on_output; // else on standard error
        std::string expected;
    } cases[] = {
        {{"get", "example.org"}, "", true, primary_answer},
        {{"get", "alternate.example.org"}, "", true, "{\"username\":\"quomby\"}"},
        {{"get", "other.example.org"}, "", true, "{}"},
        {{"get", "failing.example.org"}, "", false, "failing because you told me to fail\n"},
        {{"get"}, "", false, not_enough},
        {{"GET", "x"}, "", false, "unknown subcommand \"GET\"\n"},
        {{"store", "example.org"}, "[]", false, "json unmarshal failed"},
        {{"store", "other.example.org"},
         "{}",
         false,
         "can't store credentials for other.example.org"},
        {{"forget", "x"}, "", false, "can't forget credentials for x"},
        // The longest message: longer than a Windows pipe holds.
        {{"forget", std::string(longest_argument, 'h')},
         "",
         false,
         "can't forget credentials for " + std::string(longest_argument, 'h')},
    };
    const std::vector<MessageStreamKind> kinds = message_stream_kinds();
    for (const MessageStreamKind& kind : kinds) {
        for (const auto& c : cases) {
            if (c.expected.size() > kind.longest) continue;
            MessageStream stream(kind);
            HelperRun run;
            run.arguments = c.arguments;
            run.input = c.input;
            (c.on_output ? run.output_fd : run.error_fd) = stream.helper_end();
            const Outcome outcome = run_helper(run);
            EXPECT_FALSE(outcome.hung);
            EXPECT_EQ(stream.messages(), std::vector<std::string>{c.expected})
                << kind.name << ", " << c.arguments[0];
            EXPECT_EQ(outcome.output + outcome.error, "") << "the other stream stays empty";
        }
    }
    if (kinds.empty()) {
        GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
    }
}

// A message longer than a non-blocking pipe takes at once leaves in pieces, each going on where
// the last one stopped. Counting, so that no stretch of the argument looks like another.
TEST(NonBlockingOutput, LongMessageLeavesInPieces) {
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
        const Outcome outcome = run_helper(run);
        EXPECT_EQ(outcome.status, 1);
        // Compared whole, but not printed whole.
        EXPECT_EQ(outcome.error.size(), c.message.size());
        EXPECT_TRUE(outcome.error == c.message) << outcome.error.substr(0, 80);
    }
}

// A client that drains a full pipe late: the helper waits for room, ending only once the client
// has begun to drain. On a blocking pipe the system does the waiting, so that run is what the
// request costs on this machine as loaded as it is now; waiting on a non-blocking pipe must cost
// no more than that, give or take the measure's spread, far less than the share of the client's
// pause allowed. Started during the pause, a helper that spun would spend most of it on the
// processor.
TEST(NonBlockingOutput, WaitsForRoomWithoutSpinning) {
    const std::string host(longest_argument, 'h');
    using Clock = std::chrono::steady_clock;
    constexpr auto late = std::chrono::milliseconds(500);
    std::chrono::microseconds blocking_cost{0};
    for (const bool nonblocking : {false, true}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        int ends[2];
        ASSERT_TRUE(make_pipe(ends));
        if (nonblocking) set_nonblocking(ends[1]);
        std::string drained;
        Clock::time_point drain_began;
        std::thread client([&] {
            std::this_thread::sleep_for(late);
            drain_began = Clock::now();
            char buffer[65536];
            for (long long got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
                drained.append(buffer, static_cast<std::size_t>(got));
        });
        HelperRun run;
        run.arguments = {"forget", host};
        run.error_fd = ends[1];
        const Outcome outcome = run_helper(run);
        const Clock::time_point ended = Clock::now();
        close(ends[1]);
        client.join();
        close(ends[0]);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(drained == "can't forget credentials for " + host)
            << drained.size() << " bytes";
        EXPECT_LT(drain_began, ended) << "the helper ended before the client drained its pipe";
        if (nonblocking) {
            EXPECT_LT(outcome.cpu_time, blocking_cost + late / 4)
                << outcome.cpu_time.count() << " us on the processor, " << blocking_cost.count()
                << " us on a blocking pipe";
        } else {
            blocking_cost = outcome.cpu_time;
        }
    }
}

// A client that has stopped reading sees the status the request decides, not SIGPIPE.
TEST(VanishedReader, OutputAndErrorPipesWithoutReader) {
    int ends[2];
    ASSERT_TRUE(make_pipe(ends));
    close(ends[0]);
    HelperRun run;
    run.output_fd = ends[1];
    run.arguments = {"get", "example.org"};
    expect_outcome(run_helper(run), 0, "", "");

    run.output_fd.reset();
    run.error_fd = ends[1];
    run.arguments = {"get", "failing.example.org"};
    expect_outcome(run_helper(run), 1, "", "");
    run.arguments = {"GET", "x"};
    expect_outcome(run_helper(run), 1, "", "");
    close(ends[1]);
}

} // namespace
