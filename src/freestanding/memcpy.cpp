// memcpy, which the helper calls and the compilers emit calls to. The helper moves a few bytes at
// a time, so a plain loop serves; each library that builds it (src/linux, src/windows) does so
// in a way that the compiler cannot turn it back into a call to memcpy. Whether it is noexcept
// is read from the C library's own declaration, which a definition must repeat: glibc declares
// these functions noexcept, mingw-w64 does not (GCC lets a difference pass, clang does not).

#include <cstring>

extern "C" void* memcpy(void* __restrict to, const void* __restrict from,
                        size_t size) noexcept(noexcept(memcpy(to, from, size))) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < size; ++i)
        out[i] = in[i];
    return to;
}
