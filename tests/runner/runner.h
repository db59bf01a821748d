// The one way the tests start a child process, feed it and wait for it: the helper, the programs
// over the Linux layer, and forked pieces of a test. Each system starts and watches a child in its
// own file (posix.cpp, windows.cpp); what a hang is, and what it does to the test, is written once
// (runner.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif
#include <vector>

// A guard against a hung child, not a speed limit: a child may run long, but no stretch of it
// this long without a sign of life, even under qemu or the sanitizers.
inline constexpr std::chrono::seconds quiet_limit{10};

// How a child ended, and what it wrote.
struct Outcome {
    int status = -1;   // the exit status, or -1 where it did not exit by itself
    int signal = 0;    // the signal that ended it, where one did
    bool hung = false; // killed for want of a sign of life, which has failed the test
    std::string output;
    std::string error;
    // Its own time on the processor, in user and kernel mode. Under Wine, its main thread's and
    // the time Wine's server spent over the run, as that server does what the child asks of the
    // system.
    std::chrono::microseconds cpu_time{0};
    // Where the run asked for it, the peak of the helper's own memory; else why it is unknown.
    std::optional<long> peak_memory_kib;
    std::string memory_unknown_because;
};

// Expects a child that ended by itself with `status` and exactly these bytes on each output.
void expect_outcome(const Outcome& outcome, int status, const std::string& output,
                    const std::string& error);

#ifdef _WIN32

// A handle value that no process here has: handle values count up from the smallest free one,
// and no process holds millions.
inline constexpr std::uintptr_t stale_handle_value = 0x7ffffc;

struct ChildRun {
    // How a failure names the run.
    std::string name;
    // The whole command line, the program's path first, as the child's C runtime splits it.
    std::wstring command_line;
    // The child's standard handles, inherited by it alone: nullptr for none, or
    // stale_handle_value, handed over as it is.
    void* input = nullptr;
    void* output = nullptr;
    void* error = nullptr;
    // The parent's ends of the child's standard output and error, read to their ends into the
    // outcome and closed, or nullptr; and the parent's copies of the child's ends, closed once
    // the child has started.
    void* output_reader = nullptr;
    void* error_reader = nullptr;
    std::vector<void*> child_ends = {};
    // Runs on a thread of its own while the child runs, told its process id: feeds its input.
    std::function<void(unsigned long)> feed = {};
};

#else

struct ChildRun {
    // How a failure names the run.
    std::string name;
    // Runs in the forked child, which is in a process group of its own: sets up its streams and
    // state, then starts a program or does the work itself. The child exits with status 0 if it
    // returns.
    std::function<void()> in_child;
    // The parent's ends of the child's standard output and error, read to their ends into the
    // outcome, or -1; and the child's ends, closed in the parent once the child has started.
    int output = -1;
    int error = -1;
    std::vector<int> child_ends = {};
    // Runs on a thread of its own while the child runs, told its process id: feeds its input.
    std::function<void(pid_t)> feed = {};
};

#endif

// Runs the child to its end. A child that shows no sign of life for quiet_limit, neither writing
// to a captured stream nor taking input (note_sign_of_life), is killed with any child it started
// and the test fails, naming the run; that test's later runs are not started, as each would only
// wait out the limit again.
Outcome run_child(const ChildRun& run);

// Runs `body` on this thread. A body that shows no sign of life for quiet_limit ends the test
// program, naming the test and `what`: a hang in the test's own process cannot be killed alone,
// and it must fail in seconds rather than at the test's time limit.
void run_watched(const char* what, const std::function<void()>& body);

// Says that the child, or the body run_watched runs, has just made progress: taken input, say.
void note_sign_of_life();

// Throws, naming `what` and errno (on Windows, the last error), unless `ok`.
void check(bool ok, const char* what);
