#include "error_text.h"

#include <windows.h>

namespace {

struct Description {
    DWORD error;
    const char* text;
};

// Where Linux reports the same cause, its words (a handle not open for reading is a bad
// descriptor there, and the Microsoft C runtime's read says so too); else Windows' own, shortened.
constexpr Description descriptions[] = {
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

bool is_directory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle, &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

const char* error_text(unsigned long error, void* handle) {
    if (error == ERROR_INVALID_FUNCTION && is_directory(handle)) return "is a directory";
    for (const Description& description : descriptions) {
        if (description.error == error) return description.text;
    }
    static char unknown[32] = "unknown error ";
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0);
    char* out = unknown + sizeof "unknown error " - 1;
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return unknown;
}
