// open, as openat from the current folder: the one call the kernel has on every machine.

#include <cstdarg>
#include <fcntl.h>

#include "system_call.h"

extern "C" int open(const char* path, int flags, ...) {
    unsigned mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, unsigned);
        va_end(rest);
    }
    return static_cast<int>(
        layer::with_errno(layer::system_call(SYS_openat, AT_FDCWD, path, flags, mode)));
}
