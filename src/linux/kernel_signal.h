// The kernel's own signal structures, which are not the C library's. x86-64 and aarch64 lay them
// out alike, but not every machine does: one added without its own layout fails to build here
// rather than take a layout its kernel does not have.
#pragma once

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "the layer does not know how this machine's kernel lays out its signal structures"
#endif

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
