#include "error_text.h"

#include <windows.h>

#include "decimal_text.h"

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

} // namespace

namespace windows {

const char* error_text(unsigned long error) {
    for (const Description& description : descriptions) {
        if (description.error == error) return description.text;
    }
    static char unknown[sizeof "unknown error 4294967295"] = "unknown error ";
    const freestanding::DecimalText number(static_cast<long long>(error));
    char* out = unknown + sizeof "unknown error " - 1;
    for (const char* digit = number.text(); *digit != '\0'; ++digit)
        *out++ = *digit;
    *out = '\0';
    return unknown;
}

} // namespace windows
