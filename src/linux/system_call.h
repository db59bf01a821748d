// The one way into the kernel: a raw system call, returning its result or -errno, and the C
// library's convention over it.
#pragma once

#include <cerrno>
#include <sys/syscall.h>
#include <type_traits>

// raw_system_call, the instruction itself, from the build's architecture's own directory.
#include "raw_system_call.h"

namespace layer {

// The kernel returns errors as -4095 to -1; no result it means as a count or an address is there.
inline bool system_call_failed(long result) {
    return result < 0 && result > -4096;
}

template <typename T> long as_argument(T value) {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<long>(value);
    } else {
        return reinterpret_cast<long>(value);
    }
}

template <typename... Arguments> long system_call(long number, Arguments... arguments) {
    static_assert(sizeof...(Arguments) <= 6);
    long values[6] = {as_argument(arguments)...};
    return raw_system_call(number, values[0], values[1], values[2], values[3], values[4],
                           values[5]);
}

// The C library's convention for a POSIX call: -1, with the error in errno.
inline long with_errno(long result) {
    if (system_call_failed(result)) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

} // namespace layer
