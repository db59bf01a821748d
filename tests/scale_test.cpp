// Inputs far larger than any real request: each gets the verdict its text deserves, in the same
// memory as a tiny one, with no stack to overflow.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "canned_texts.h"
#include "helper_process.h"

namespace {

const std::string token_member = "\"token\":\"" + token + "\"";

// `prefix`, then `unit` `count` times, then `suffix`, generated as it is written.
HelperOutcome store_generated(const std::string& prefix, const std::string& unit, std::size_t count,
                              const std::string& suffix) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.measure_memory = true;
    run.feed = [&](int fd, pid_t) {
        if (!write_all(fd, prefix)) return;
        std::string block;
        const std::size_t units_per_block = std::max<std::size_t>(1, (1 << 20) / unit.size());
        for (std::size_t i = 0; i < units_per_block; ++i)
            block += unit;
        std::size_t left = count;
        for (; left >= units_per_block; left -= units_per_block) {
            if (!write_all(fd, block)) return;
        }
        if (!write_all(fd, block.substr(0, left * unit.size()))) return;
        write_all(fd, suffix);
    };
    return run_helper(run);
}

class Scale : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const HelperOutcome baseline = store_generated("{", token_member, 1, "}");
        ASSERT_EQ(baseline.status, 0)
            << "the memory launcher or the helper did not run: " << baseline.error;
        // No floor for this figure: Linux counts resident pages per CPU and reports only what it
        // has summed, so a small run's peak can read as 0 KiB (seen with the launcher linked
        // -z now). The measure must still see memory that is there: an unknown verb of 128 KiB
        // of 0xff bytes has a 512 KiB message written out.
        baseline_kib = baseline.peak_resident_kib;
        HelperRun wide;
        wide.arguments = {std::string(128 * 1024 - 1, '\xff'), "x"};
        wide.measure_memory = true;
        const HelperOutcome measured = run_helper(wide);
        ASSERT_EQ(measured.status, 1);
        ASSERT_GE(measured.peak_resident_kib, 256) << "the memory launcher sees no memory";
    }

    // The input's size must not show in the helper's memory.
    static void expect_fixed_memory(const HelperOutcome& outcome) {
        EXPECT_LE(outcome.peak_resident_kib, baseline_kib + 1024)
            << "baseline " << baseline_kib << " KiB";
    }

    static void expect_error(const HelperOutcome& outcome, const std::string& error) {
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, error.empty() ? 0 : 1);
        EXPECT_EQ(outcome.error, error);
        expect_fixed_memory(outcome);
    }

    static inline long baseline_kib = 0;
};

TEST_F(Scale, HundredMillionOpeningBrackets) {
    expect_error(store_generated("{\"x\":", "[", 100'000'000, ""), "json unmarshal failed");
}

TEST_F(Scale, GibibyteStringMember) {
    expect_error(store_generated("{\"data\":\"", "0123456789abcd\\n", 1 << 26,
                                 "\\\"\"," + token_member + "}"),
                 "");
}

TEST_F(Scale, TenMillionDigitNumbers) {
    expect_error(
        store_generated("{\"n\":0.", "1234567890", 1'000'000, "e300," + token_member + "}"), "");
    expect_error(
        store_generated("{\"n\":1", "0000000000", 1'000'000, "e-9999700," + token_member + "}"),
        "");
    expect_error(store_generated("{\"n\":", "9999999999", 1'000'000, "," + token_member + "}"),
                 "json unmarshal failed");
}

TEST_F(Scale, ThousandDigitExponents) {
    expect_error(store_generated("{\"n\":1e-", "9", 1000, "," + token_member + "}"), "");
    expect_error(store_generated("{\"n\":0e", "9", 1000, "," + token_member + "}"), "");
    expect_error(store_generated("{\"n\":1e+", "9", 1000, "," + token_member + "}"),
                 "json unmarshal failed");
}

TEST_F(Scale, TenMillionMembers) {
    expect_error(store_generated("{", "\"k\":[1,{}],", 10'000'000, token_member + "}"), "");
    // The token member repeated: the last one counts.
    expect_error(store_generated("{", token_member + ",", 10'000'000, "\"token\":0}"),
                 "incorrect token value to store");
}

} // namespace
