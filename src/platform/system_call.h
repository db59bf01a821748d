// The one way into the kernel: a raw system call, returning its result or -errno.
#pragma once

#include <sys/syscall.h>
#include <type_traits>

namespace platform {

inline long raw_system_call(long number, long a, long b, long c, long d, long e, long f) {
#if defined(__x86_64__)
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                     : "memory");
    return x0;
#else
#error "the platform layer knows only x86-64 and aarch64"
#endif
}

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

} // namespace platform
