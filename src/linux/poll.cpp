// poll, as ppoll with the time-out in a timespec: the one call the kernel has on every machine.

#include <poll.h>

#include "kernel_signal.h"
#include "system_call.h"

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    timespec timeout{timeout_ms / 1000, timeout_ms % 1000 * 1'000'000L};
    return static_cast<int>(layer::with_errno(
        layer::system_call(SYS_ppoll, fds, count, timeout_ms < 0 ? nullptr : &timeout, nullptr,
                           sizeof(layer::kernel_signal_set))));
}
