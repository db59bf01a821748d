// errno, which the C library's headers read through this function; one thread, so one number.

#include <cerrno>

namespace {
int error_number;
} // namespace

extern "C" int* __errno_location() noexcept {
    return &error_number;
}
