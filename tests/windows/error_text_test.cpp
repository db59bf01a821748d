// The descriptions of Windows' read failures: the helper's own, in English and lower case.

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "error_text.h"
#include "system.h"

namespace {

// Every Windows error the helper has words for, with its words: where Linux reports the same
// cause, the C library's there (a handle not open for reading is a bad descriptor); else
// Windows' own, shortened. Any other error, up to the last of Windows' system error codes, is
// "unknown error N".
TEST(WindowsErrorText, EveryErrorTheTableHoldsAndNoOther) {
    const std::map<unsigned long, std::string> words = {
        {ERROR_INVALID_FUNCTION, "incorrect function"},
        {ERROR_ACCESS_DENIED, "bad file descriptor"},
        {ERROR_INVALID_HANDLE, "bad file descriptor"},
        {ERROR_NOT_ENOUGH_MEMORY, "cannot allocate memory"},
        {ERROR_OUTOFMEMORY, "cannot allocate memory"},
        {ERROR_NOT_READY, "device not ready"},
        {ERROR_CRC, "data error"},
        {ERROR_READ_FAULT, "read fault"},
        {ERROR_GEN_FAILURE, "device not functioning"},
        {ERROR_SHARING_VIOLATION, "sharing violation"},
        {ERROR_LOCK_VIOLATION, "lock violation"},
        {ERROR_UNEXP_NET_ERR, "unexpected network error"},
        {ERROR_NETNAME_DELETED, "network name deleted"},
        {ERROR_INVALID_PARAMETER, "invalid argument"},
        {ERROR_SEM_TIMEOUT, "timed out"},
        {ERROR_PIPE_NOT_CONNECTED, "pipe not connected"},
        {ERROR_OPERATION_ABORTED, "operation aborted"},
        {ERROR_NOACCESS, "bad address"},
        {ERROR_IO_DEVICE, "input/output error"},
        {ERROR_DEVICE_NOT_CONNECTED, "device not connected"},
        {ERROR_NO_SYSTEM_RESOURCES, "insufficient system resources"},
    };
    for (unsigned long error = 0; error < 16000; ++error) {
        const auto found = words.find(error);
        EXPECT_EQ(windows::error_text(error),
                  found != words.end() ? found->second : "unknown error " + std::to_string(error));
    }
}

// ERROR_INVALID_FUNCTION is a directory's failed read only where standard input is one.
TEST(WindowsErrorText, IncorrectFunctionIsADirectoryOnlyWhereTheInputIsOne) {
    const auto text_with_input = [](HANDLE input) {
        EXPECT_NE(SetStdHandle(STD_INPUT_HANDLE, input), 0);
        open_standard_streams();
        char text[64];
        return std::string(text, read_failure_text(ERROR_INVALID_FUNCTION, text, sizeof text));
    };
    const HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(text_with_input(null_device), "incorrect function");
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    const HANDLE directory =
        CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(text_with_input(directory), "is a directory");
    CloseHandle(directory);
    CloseHandle(null_device);
}

TEST(WindowsErrorText, UnknownErrorsByNumber) {
    EXPECT_STREQ(windows::error_text(ERROR_SUCCESS), "unknown error 0");
    EXPECT_STREQ(windows::error_text(10), "unknown error 10");
    EXPECT_STREQ(windows::error_text(1234567), "unknown error 1234567");
    EXPECT_STREQ(windows::error_text(4294967295UL), "unknown error 4294967295");
    EXPECT_STREQ(windows::error_text(7), "unknown error 7"); // after a longer one, nothing left
}

} // namespace
