// The checked variants of the layer's functions that _FORTIFY_SOURCE calls where the compiler
// knows the size of the destination but not whether the call fits it. Each refuses a call that
// would write past the destination, as the C library's do.

#include <cstring>
#include <poll.h>

#include "abort.h"

namespace {

void check_fits(size_t size, size_t room) {
    if (size > room)
        platform::abort_with_message({"*** buffer overflow detected ***: terminated\n"});
}

} // namespace

extern "C" {

void* __memcpy_chk(void* to, const void* from, size_t size, size_t room) noexcept {
    check_fits(size, room);
    return memcpy(to, from, size);
}

void* __memmove_chk(void* to, const void* from, size_t size, size_t room) noexcept {
    check_fits(size, room);
    return memmove(to, from, size);
}

void* __memset_chk(void* to, int value, size_t size, size_t room) noexcept {
    check_fits(size, room);
    return memset(to, value, size);
}

int __poll_chk(pollfd* fds, nfds_t count, int timeout_ms, size_t room) {
    check_fits(count, room / sizeof *fds);
    return poll(fds, count, timeout_ms);
}

} // extern "C"
