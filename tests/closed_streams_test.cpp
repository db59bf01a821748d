// Each standard stream closed in turn, and all three: what the helper does must not change, and a
// closed input reads as empty rather than failing.

#include <gtest/gtest.h>

#include <string>

#include "canned_texts.h"
#include "helper_process.h"

namespace {

TEST(ClosedStreams, ClosedInputReadsAsEmpty) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = closed_stream;
    expect_outcome(run_helper(run), 1, "", "json unmarshal failed");
    run.arguments = {"store", "other.example.org"}; // the text is judged before the host
    expect_outcome(run_helper(run), 1, "", "json unmarshal failed");
    run.arguments = {"get", "failing.example.org"};
    expect_outcome(run_helper(run), 1, "", "failing because you told me to fail\n");
    run.arguments = {"get", "example.org"};
    expect_outcome(run_helper(run), 0, primary_answer, "");
}

TEST(ClosedStreams, ClosedOutput) {
    HelperRun run;
    run.output_fd = closed_stream;
    run.arguments = {"get", "example.org"};
    expect_outcome(run_helper(run), 0, "", "");
    run.arguments = {"get", "failing.example.org"};
    expect_outcome(run_helper(run), 1, "", "failing because you told me to fail\n");
}

TEST(ClosedStreams, ClosedError) {
    HelperRun run;
    run.error_fd = closed_stream;
    run.arguments = {"get", "failing.example.org"};
    expect_outcome(run_helper(run), 1, "", "");
    run.arguments = {"get", "alternate.example.org"};
    expect_outcome(run_helper(run), 0, "{\"username\":\"quomby\"}", "");
    run.arguments = {"store", "example.org"};
    run.input = "{\"token\":\"" + token + "\"}";
    expect_outcome(run_helper(run), 0, "", "");
}

TEST(ClosedStreams, AllThreeClosed) {
    for (const char* host : {"example.org", "failing.example.org"}) {
        HelperRun run;
        run.arguments = {"get", host};
        run.input_fd = run.output_fd = run.error_fd = closed_stream;
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, std::string(host) == "example.org" ? 0 : 1);
    }
}

} // namespace
