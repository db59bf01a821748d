// The tests' entry point: GoogleTest's usual one, and a suite whose set-up fails ends the run.
//
// GoogleTest reports the tests of such a suite as skipped, and CTest counts a test whose output
// says so as skipped whatever its exit status: a set-up that could not do its job would pass
// unnoticed. A skip is for an expected absence only, which a test states itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class FailedSetUpEndsTheRun : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
        std::fprintf(stderr, "%s: the suite's set-up failed, so its tests cannot run\n",
                     test.test_suite_name());
        std::fflush(nullptr);
        _exit(1);
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FailedSetUpEndsTheRun);
    return RUN_ALL_TESTS();
}
