#include <poll.h>

#include "fortify.h"

extern "C" int __poll_chk(pollfd* fds, nfds_t count, int timeout_ms, size_t room) {
    layer::check_fits(count, room / sizeof *fds);
    return poll(fds, count, timeout_ms);
}
