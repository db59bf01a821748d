#include <cstring>

#include "fortify.h"

extern "C" void* __memcpy_chk(void* to, const void* from, size_t size, size_t room) noexcept {
    layer::check_fits(size, room);
    return memcpy(to, from, size);
}
