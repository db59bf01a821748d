// Inputs far larger than any real request: each gets the verdict its text deserves, in the memory
// the helper needs for any input, with no stack to overflow.

#include <gtest/gtest.h>

#include <string>

#include "canned_texts.h"
#include "helper.h"
#include "system.h"

namespace {

const std::string token_member = "\"token\":\"" CREDENTIALS_HELPER_TOKEN "\"";

// Why the helper's memory goes unmeasured here, or empty where it is measured. The verdicts are
// checked either way, and a test whose memory went unmeasured then says so.
std::string unmeasured_because;

// `prefix`, then `unit` `count` times, then `suffix`, generated as it is written.
Outcome store_generated(const std::string& prefix, const std::string& unit, std::size_t count,
                        const std::string& suffix) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.measure_memory = unmeasured_because.empty();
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
#ifdef HELPER_UNDER_ADDRESS_SANITIZER
        // Its shadow and its allocator's caches vary from run to run by more than the helper
        // needs; and its leak check at exit cannot run in a traced process.
        unmeasured_because = "the sanitizer's own memory is not the helper's";
        return;
#endif
        HelperRun at_rest;
        at_rest.arguments = {"forget", "example.org"};
        at_rest.measure_memory = true;
        const Outcome floor = run_helper(at_rest);
        ASSERT_EQ(floor.status, 0)
            << "the memory launcher or the helper did not run: " << floor.error;
        if (!floor.peak_memory_kib) {
            unmeasured_because =
                "the helper's own memory cannot be read here: " + floor.memory_unknown_because;
            return;
        }
        floor_kib = *floor.peak_memory_kib;
        // The measure must see the helper's memory, not the launcher's: an unknown verb of the
        // longest argument's 0xff bytes has its message, four bytes for each, written out, and the
        // verb is on its stack besides, far more than the stack's spread (below).
        HelperRun wide;
        wide.arguments = {std::string(longest_argument, '\xff'), "x"};
        const auto message_kib = static_cast<long>((4 * longest_argument + 1023) / 1024);
        wide.measure_memory = true;
        const Outcome measured = run_helper(wide);
        ASSERT_EQ(measured.status, 1);
        ASSERT_TRUE(measured.peak_memory_kib);
        ASSERT_GE(*measured.peak_memory_kib, floor_kib + message_kib)
            << "the memory launcher does not see the helper's memory";
    }

    // What store may hold beyond a request that reads nothing, whatever the input's size, in whole
    // pages as the system counts memory: its read buffer, all of it written once a large input
    // fills it, and a page more where it does not start on one; the reader's bits for nesting
    // deeper than it keeps in itself, the error numbers of its system calls and a failure's
    // message, each smaller than a page but perhaps across two; frames less than a page deeper
    // than forget's, so on a page more at most; and the stack's own spread. Memory that grew with
    // the input shows.
    static void expect_fixed_memory(const Outcome& outcome) {
        if (!unmeasured_because.empty()) return;
        ASSERT_TRUE(outcome.peak_memory_kib) << "measured at rest, but not here";
        const long page = page_kib();
        const long buffer_kib = static_cast<long>(Input::chunk_size / 1024) + page;
        constexpr long small_things = 3;
        const long small_things_kib = small_things * 2 * page;
        const long frames_kib = page;
        // The kernel puts the strings of the arguments and the environment at the top of the
        // stack, then a gap of random size, then the auxiliary vector, the pointers to the strings
        // and the frames. These may share the strings' last page or not, and may cross one page
        // boundary more or one less: two runs of one request differ by up to a page for each.
        const long stack_spread_kib = 2 * page;
        EXPECT_LE(*outcome.peak_memory_kib,
                  floor_kib + buffer_kib + small_things_kib + frames_kib + stack_spread_kib)
            << "the helper at rest holds " << floor_kib << " KiB";
    }

    static void expect_error(const Outcome& outcome, const std::string& error) {
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, error.empty() ? 0 : 1);
        EXPECT_EQ(outcome.error, error);
        expect_fixed_memory(outcome);
    }

    // The helper's own memory on a request that reads nothing, where it is measured.
    static inline long floor_kib = 0;
};

TEST_F(Scale, HundredMillionOpeningBrackets) {
    expect_error(store_generated("{\"x\":", "[", 100'000'000, ""), "json unmarshal failed");
    if (!unmeasured_because.empty()) GTEST_SKIP() << unmeasured_because;
}

TEST_F(Scale, GibibyteStringMember) {
    expect_error(store_generated("{\"data\":\"", "0123456789abcd\\n", 1 << 26,
                                 "\\\"\"," + token_member + "}"),
                 "");
    if (!unmeasured_because.empty()) GTEST_SKIP() << unmeasured_because;
}

TEST_F(Scale, TenMillionDigitNumbers) {
    expect_error(
        store_generated("{\"n\":0.", "1234567890", 1'000'000, "e300," + token_member + "}"), "");
    expect_error(
        store_generated("{\"n\":1", "0000000000", 1'000'000, "e-9999700," + token_member + "}"),
        "");
    expect_error(store_generated("{\"n\":", "9999999999", 1'000'000, "," + token_member + "}"),
                 "json unmarshal failed");
    if (!unmeasured_because.empty()) GTEST_SKIP() << unmeasured_because;
}

TEST_F(Scale, ThousandDigitExponents) {
    expect_error(store_generated("{\"n\":1e-", "9", 1000, "," + token_member + "}"), "");
    expect_error(store_generated("{\"n\":0e", "9", 1000, "," + token_member + "}"), "");
    expect_error(store_generated("{\"n\":1e+", "9", 1000, "," + token_member + "}"),
                 "json unmarshal failed");
    if (!unmeasured_because.empty()) GTEST_SKIP() << unmeasured_because;
}

TEST_F(Scale, TenMillionMembers) {
    expect_error(store_generated("{", "\"k\":[1,{}],", 10'000'000, token_member + "}"), "");
    // The token member repeated: the last one counts.
    expect_error(store_generated("{", token_member + ",", 10'000'000, "\"token\":0}"),
                 "incorrect token value to store");
    if (!unmeasured_because.empty()) GTEST_SKIP() << unmeasured_because;
}

} // namespace
