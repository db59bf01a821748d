// The kernel's own signal structures on x86-64, which are not the C library's, and which the
// kernel lays out otherwise on some other machines.
#pragma once

namespace platform {

// One bit a signal: signal n at bit n - 1.
using kernel_signal_set = unsigned long;

struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    kernel_signal_set mask;
};

} // namespace platform
