#include <cerrno>
#include <csignal>

#include "kernel_signal.h"
#include "system_call.h"

using layer::kernel_sigaction;

// Dispositions only: a handler would also need a return trampoline, and the helper sets none.
extern "C" sighandler_t signal(int number, sighandler_t handler) noexcept {
    if (handler != SIG_IGN && handler != SIG_DFL) {
        errno = EINVAL;
        return SIG_ERR;
    }
    const kernel_sigaction action{handler, 0, nullptr, 0};
    kernel_sigaction previous{};
    if (layer::with_errno(layer::system_call(SYS_rt_sigaction, number, &action, &previous,
                                             sizeof(layer::kernel_signal_set))) < 0)
        return SIG_ERR;
    return previous.handler;
}
