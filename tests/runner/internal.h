// What the portable part of the runner (runner.cpp) gives each system's part.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "helper.h"

// Whether the running test has seen a child hang: it has failed, and its later runs are not
// started.
bool hang_seen_in_this_test();

// Returns once `wait_for_end(at_most)`, which waits up to `at_most` for the child, says that it
// has ended. A child that shows no sign of life for quiet_limit meanwhile is ended by `kill`,
// which returns once it has ended, and the test fails, naming the run. Whether it hung.
bool watch_child(const std::string& name,
                 const std::function<bool(std::chrono::milliseconds at_most)>& wait_for_end,
                 const std::function<void()>& kill);

// The helper's run as a failure names it: the program and its arguments, long ones cut short.
std::string described(const HelperRun& run);
