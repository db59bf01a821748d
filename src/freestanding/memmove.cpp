// memmove, a plain loop in the direction that overlapping ranges need, as memcpy.cpp says.

#include <cstring>

extern "C" void* memmove(void* to, const void* from,
                         size_t size) noexcept(noexcept(memmove(to, from, size))) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (out < in) {
        for (size_t i = 0; i < size; ++i)
            out[i] = in[i];
    } else {
        for (size_t i = size; i > 0; --i)
            out[i - 1] = in[i - 1];
    }
    return to;
}
