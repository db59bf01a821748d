// Standard input as clients hand it to store: late, in pieces, and far longer than a request.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "canned_texts.h"
#include "helper.h"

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
            const Outcome outcome = run_helper(run);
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
    const Outcome outcome = run_helper(run);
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

} // namespace
