// The kernel's own signal structures on aarch64, which are not the C library's. Each machine has
// its own, alike on x86-64 and aarch64 but not on every machine: one added without it fails to
// build rather than take a layout its kernel does not have.
#pragma once

namespace layer {

// One bit a signal: signal n at bit n - 1.
using kernel_signal_set = unsigned long;

struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    kernel_signal_set mask;
};

} // namespace layer
