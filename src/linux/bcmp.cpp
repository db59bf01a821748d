// Equality only; clang emits it where memcmp's result is only compared with zero.

#include <cstring>

extern "C" int bcmp(const void* left, const void* right, size_t size) noexcept {
    return memcmp(left, right, size);
}
