// Skipping a test for something a machine may lack, such as a data file not installed.
#pragma once

#include <gtest/gtest.h>

// CTest counts a test as skipped only when its output holds these words: GoogleTest also marks
// the tests of a suite whose set-up failed as skipped, and those must count as failures.
#define SKIP_FOR_ABSENCE(what) GTEST_SKIP() << "expected absence: " << what
