// fcntl: one system call, with the C library's errno convention.

#include <cstdarg>
#include <fcntl.h>

#include "system_call.h"

extern "C" int fcntl(int fd, int command, ...) {
    // Every command's argument, where it has one, fits in a long, and one that has none ignores
    // what is read here.
    va_list rest;
    va_start(rest, command);
    const long argument = va_arg(rest, long);
    va_end(rest);
    return static_cast<int>(
        layer::with_errno(layer::system_call(SYS_fcntl, fd, command, argument)));
}
