// The layer's error texts beside this machine's C library's strerror, number by number. When they
// part, the table is regenerated with tools/generate_error_text_table.py.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "error_text.h"

namespace {

TEST(ErrorText, EveryNumberTheKernelReportsAndTheFirstBeyond) {
    for (int number = 0; number <= 4096; ++number)
        EXPECT_STREQ(layer::error_text(number), std::strerror(number)) << "error number " << number;
}

TEST(ErrorText, NumbersNoErrorHas) {
    for (const int number : {-1, -4095, INT_MIN, INT_MIN + 1, 10000, INT_MAX})
        EXPECT_STREQ(layer::error_text(number), std::strerror(number)) << "error number " << number;
}

} // namespace
