// memcmp, a plain loop, as memcpy.cpp says.

#include <cstring>

extern "C" int memcmp(const void* left, const void* right,
                      size_t size) noexcept(noexcept(memcmp(left, right, size))) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
