// The memory and string functions the helper calls and the compilers emit calls to. The helper
// moves a few bytes at a time through them, so plain loops serve; this file is built so that the
// compiler cannot turn a loop back into a call to the function it is in.

#include <cstring>

extern "C" {

void* memcpy(void* __restrict to, const void* __restrict from, size_t size) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < size; ++i)
        out[i] = in[i];
    return to;
}

void* memmove(void* to, const void* from, size_t size) noexcept {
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

void* memset(void* to, int value, size_t size) noexcept {
    auto* out = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* left, const void* right, size_t size) noexcept {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Equality only; clang emits it where memcmp's result is only compared with zero.
int bcmp(const void* left, const void* right, size_t size) noexcept {
    return memcmp(left, right, size);
}

size_t strlen(const char* text) noexcept {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

} // extern "C"
