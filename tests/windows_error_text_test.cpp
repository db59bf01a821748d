// The descriptions of Windows' read failures: the helper's own, in English and lower case.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "error_text.h"

namespace {

TEST(WindowsErrorText, TheTablesWords) {
    EXPECT_STREQ(error_text(ERROR_ACCESS_DENIED, nullptr), "bad file descriptor");
    EXPECT_STREQ(error_text(ERROR_INVALID_HANDLE, nullptr), "bad file descriptor");
    EXPECT_STREQ(error_text(ERROR_NOT_ENOUGH_MEMORY, nullptr), "cannot allocate memory");
    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_STREQ(error_text(ERROR_INVALID_FUNCTION, null_device), "incorrect function");
    CloseHandle(null_device);
}

TEST(WindowsErrorText, UnknownErrorsByNumber) {
    EXPECT_STREQ(error_text(ERROR_SUCCESS, nullptr), "unknown error 0");
    EXPECT_STREQ(error_text(10, nullptr), "unknown error 10");
    EXPECT_STREQ(error_text(1234567, nullptr), "unknown error 1234567");
    EXPECT_STREQ(error_text(4294967295UL, nullptr), "unknown error 4294967295");
    EXPECT_STREQ(error_text(7, nullptr), "unknown error 7"); // after a longer one, nothing left
}

// Whatever the error, one line of lower-case ASCII, with no end of sentence.
TEST(WindowsErrorText, LowerCaseEnglish) {
    for (unsigned long error = 0; error < 16000; ++error) {
        const std::string text = error_text(error, nullptr);
        ASSERT_FALSE(text.empty()) << error;
        EXPECT_TRUE(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 /") ==
                    std::string::npos)
            << error << ": " << text;
        EXPECT_NE(text.back(), ' ') << error;
    }
}

} // namespace
