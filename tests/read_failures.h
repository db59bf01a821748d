// The table of read failures that store meets (read_failure_test.cpp), which each system's own
// file extends with the failures only it can provoke.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>

struct ReadFailure {
    const char* what;
    std::string host;
    int error;
    // The system's text for `error`, as the manual page gives it; else null, and the helper's
    // text is compared with the one the helper over the C library writes.
    const char* text;
    // A descriptor whose read fails with `error`; what it leaves in `peer` runs beside the helper.
    // Where the system lacks what it needs, it says what in `absent` and returns -1.
    std::function<int(std::thread& peer, std::string& absent)> open_input;
};

inline void PrintTo(const ReadFailure& failure, std::ostream* os) {
    *os << failure.what;
}

class ReadFailures : public testing::TestWithParam<ReadFailure> {};
