// memset, a plain loop, as memcpy.cpp says.

#include <cstring>

extern "C" void* memset(void* to, int value,
                        size_t size) noexcept(noexcept(memset(to, value, size))) {
    auto* out = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(value);
    return to;
}
