#include "abort.h"

#include <csignal>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

#include "kernel_signal.h"
#include "system_call.h"

namespace layer {

void write_report_and_abort(const char* const* texts, std::size_t count) noexcept {
    iovec pieces[most_report_pieces];
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {const_cast<char*>(texts[i]), strlen(texts[i])};
    system_call(SYS_writev, STDERR_FILENO, pieces, count);

    // A disposition or mask inherited from the parent must not let the process go on.
    const kernel_signal_set abort_signal = kernel_signal_set{1} << (SIGABRT - 1);
    const kernel_sigaction default_action{SIG_DFL, 0, nullptr, 0};
    system_call(SYS_rt_sigaction, SIGABRT, &default_action, nullptr, sizeof abort_signal);
    system_call(SYS_rt_sigprocmask, SIG_UNBLOCK, &abort_signal, nullptr, sizeof abort_signal);
    system_call(SYS_kill, system_call(SYS_getpid), SIGABRT);
    for (;;)
        system_call(SYS_exit_group, 127);
}

} // namespace layer
