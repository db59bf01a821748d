// The part of helper_process.h that is the same on every system.

#include "helper_process.h"

#include <gtest/gtest.h>
#include <utility>

void expect_outcome(const HelperOutcome& outcome, int status, const std::string& output,
                    const std::string& error) {
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, status);
    EXPECT_EQ(outcome.output, output);
    EXPECT_EQ(outcome.error, error);
}

HelperOutcome run_helper(std::vector<std::string> arguments, std::string input) {
    HelperRun run;
    run.arguments = std::move(arguments);
    run.input = std::move(input);
    return run_helper(run);
}
