#include <cstring>

#include "fortify.h"

extern "C" void* __memset_chk(void* to, int value, size_t size, size_t room) noexcept {
    layer::check_fits(size, room);
    return memset(to, value, size);
}
