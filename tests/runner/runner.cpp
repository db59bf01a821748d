// What is the same on every system: what a hang is and what it does to the test, the outcome's
// expectations, and the helper's run as a failure names it.

#include "runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "helper.h"
#include "internal.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> last_sign_of_life{0};

// The test that has seen a child hang.
const testing::TestInfo* test_with_a_hang = nullptr;

// How long the watched work may still go without a sign of life.
std::chrono::milliseconds quiet_time_left() {
    const Clock::time_point last{Clock::duration(last_sign_of_life.load())};
    return std::chrono::duration_cast<std::chrono::milliseconds>(last + quiet_limit - Clock::now());
}

} // namespace

void note_sign_of_life() {
    last_sign_of_life = Clock::now().time_since_epoch().count();
}

bool hang_seen_in_this_test() {
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr && test == test_with_a_hang;
}

bool watch_child(const std::string& name,
                 const std::function<bool(std::chrono::milliseconds at_most)>& wait_for_end,
                 const std::function<void()>& kill) {
    note_sign_of_life();
    for (;;) {
        const std::chrono::milliseconds left = quiet_time_left();
        if (left.count() <= 0) {
            kill();
            ADD_FAILURE() << name << ": hung, no sign of life for " << quiet_limit.count()
                          << " s; killed";
            test_with_a_hang = testing::UnitTest::GetInstance()->current_test_info();
            return true;
        }
        // Awake often enough to see a sign of life that another thread notes.
        if (wait_for_end(std::min(left, std::chrono::milliseconds(100)))) return false;
    }
}

void run_watched(const char* what, const std::function<void()>& body) {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    note_sign_of_life();
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            const std::chrono::milliseconds left = quiet_time_left();
            if (left.count() <= 0) {
                const testing::TestInfo* test =
                    testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "%s.%s: %s hung, no sign of life for %lld s\n",
                             test->test_suite_name(), test->name(), what,
                             static_cast<long long>(quiet_limit.count()));
                std::fflush(nullptr);
                std::_Exit(1);
            }
            if (changed.wait_for(lock, left, [&] { return finished; })) return;
        }
    });
    const auto finish = [&] {
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_one();
        watchdog.join();
    };
    try {
        body();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void expect_outcome(const Outcome& outcome, int status, const std::string& output,
                    const std::string& error) {
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, status);
    EXPECT_EQ(outcome.output, output);
    EXPECT_EQ(outcome.error, error);
}

std::string described(const HelperRun& run) {
    std::string text = run.program.substr(run.program.find_last_of("/\\") + 1);
    for (const std::string& argument : run.arguments) {
        constexpr std::size_t shown = 40;
        text += " [" + argument.substr(0, shown);
        if (argument.size() > shown) text += "... " + std::to_string(argument.size()) + " bytes";
        text += "]";
    }
    return text;
}

Outcome run_helper(std::vector<std::string> arguments, std::string input) {
    HelperRun run;
    run.arguments = std::move(arguments);
    run.input = std::move(input);
    return run_helper(run);
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A piece at a time: Windows' C runtime takes no larger count than an unsigned int holds,
        // and each piece taken is a sign of life.
        const auto piece =
            static_cast<unsigned>(std::min(bytes.size() - done, std::size_t{1} << 20));
        const auto written = write(fd, bytes.data() + done, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
        note_sign_of_life();
    }
    return true;
}
