// The one way the tests start a child process, feed it and wait for it: the helper, the
// programs over the Linux layer, and forked pieces of a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif
#include <vector>

// A guard against a hung child, not a speed limit: a child may run long, but no stretch of it
// this long without a sign of life, even under qemu or the sanitizers.
inline constexpr std::chrono::seconds quiet_limit{10};

#ifdef _WIN32

// On Windows a child is started with CreateProcessW, from a command line and the three
// standard handles chosen for it (child_process_windows.cpp); a handle is a HANDLE.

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

struct ChildOutcome {
    unsigned long status = 0; // the exit code
    bool hung = false;        // killed, which has failed the test
    std::string output;
    std::string error;
    // The child's own, in user and kernel mode; under Wine, its main thread's and the time Wine's
    // server spent over the run, as that server does what the child asks of the system.
    std::chrono::microseconds cpu_time{0};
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

struct ChildOutcome {
    int status = 0;    // as wait4 gives it
    bool hung = false; // killed, which has failed the test
    std::string output;
    std::string error;
    std::chrono::microseconds cpu_time{0}; // the child's own, in user and system mode
};

#endif

// Runs the child to its end. A child that shows no sign of life for quiet_limit, neither writing
// to a captured stream nor taking input (note_sign_of_life), is killed with its group and the
// test fails, naming the run; that test's later runs are not started.
ChildOutcome run_child(const ChildRun& run);

// Says that the child has just taken input: a write into a pipe that was full, say.
void note_sign_of_life();

// Throws, naming `what` and errno (on Windows, the last error), unless `ok`.
void check(bool ok, const char* what);

#ifndef _WIN32
void set_nonblocking(int fd);

// The messages waiting on a socket that keeps the bounds of each write, until none is left or the
// peer has shut down; for a child that has ended, everything it wrote there.
std::vector<std::string> messages_waiting(int fd);
#endif
