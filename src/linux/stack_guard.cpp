// The stack protector's guard, which the compilers are told to read from this global (in place
// of thread-local storage, which only a C library sets up), and the protector's report.
//
// Built without the stack protector: the guard is seeded by the entry point before any
// protected function runs, and a protected function that started before would fail on return.

#include <cstdint>
#include <cstring>
#include <elf.h>

#include "abort.h"

extern "C" {

uintptr_t __stack_chk_guard;

// From the 16 random bytes the kernel puts in every process for this purpose (AT_RANDOM), so
// that seeding costs no system call. `initial_stack` is the stack pointer the process started
// with: the argument count, the arguments, the environment, then the auxiliary vector.
void seed_stack_guard(const uintptr_t* initial_stack) {
    const uintptr_t* at = initial_stack + 1 + initial_stack[0] + 1;
    while (*at != 0)
        ++at;
    for (++at; at[0] != AT_NULL; at += 2) {
        if (at[0] != AT_RANDOM) continue;
        uintptr_t random;
        __builtin_memcpy(&random, reinterpret_cast<const void*>(at[1]), sizeof random);
        // As the C library does: a zero first byte ends a string, so that a string overrun
        // neither copies the guard out nor writes it back in.
        __stack_chk_guard = random & ~uintptr_t{0xff};
        return;
    }
    // Linux has put AT_RANDOM in every program's auxiliary vector since 2.6.29, before it ran on
    // aarch64, and qemu-user does too: a process without it was started by something else, and
    // ends rather than run with a guard of zero, which any overrun could write back.
    layer::abort_with_message({"*** no random bytes for the stack guard ***: terminated\n"});
}

[[noreturn]] void __stack_chk_fail() {
    layer::abort_with_message({"*** stack smashing detected ***: terminated\n"});
}

} // extern "C"
