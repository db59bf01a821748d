// The process entry point: the kernel starts the program at _start with the stack pointer on the
// argument count, followed by the argument vector. main's return value is the exit status.
//
// The stack protector's guard is seeded first, before any function that may be protected starts,
// in builds whose code the protector guards.
//
// Static initialisers are run, from .init_array, before main: the helper has none today, and
// one added later must still run. One with a destructor cannot link, since destructors at exit
// would need __cxa_atexit, which this layer does not provide.

#include <cstdint>

extern "C" {

// Placed around .init_array by the linker's default script.
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();

void run_static_initialisers() {
    // Compared as numbers: the two symbols name different objects as far as C++ can tell.
    const auto end = reinterpret_cast<std::uintptr_t>(__init_array_end);
    for (auto at = reinterpret_cast<std::uintptr_t>(__init_array_start); at < end;
         at += sizeof(void (*)()))
        (*reinterpret_cast<void (*const*)()>(at))();
}

} // extern "C"

#ifdef SEED_STACK_GUARD
#define SEED_STACK_GUARD_X86_64 "    mov %rbx, %rdi\n    call seed_stack_guard\n"
#define SEED_STACK_GUARD_AARCH64 "    mov x0, x19\n    bl seed_stack_guard\n"
#else
#define SEED_STACK_GUARD_X86_64 ""
#define SEED_STACK_GUARD_AARCH64 ""
#endif

// In assembly, since C++ may not call main. The initial stack pointer is kept in a callee-saved
// register across the guard's seeding and the initialisers; main then gets the argument count and
// vector, and its return value goes to _exit.
#if defined(__x86_64__)
__asm__(".text\n"
        ".global _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "    xor %ebp, %ebp\n" // the outermost frame, for debuggers
        "    mov %rsp, %rbx\n"
        "    and $-16, %rsp\n"  // as calls need it
        SEED_STACK_GUARD_X86_64 // where the protector is on
        "    call run_static_initialisers\n"
        "    mov (%rbx), %edi\n"
        "    lea 8(%rbx), %rsi\n"
        "    call main\n"
        "    mov %eax, %edi\n"
        "    call _exit\n"
        ".size _start, . - _start\n");
#elif defined(__aarch64__)
__asm__(".text\n"
        ".global _start\n"
        ".type _start, %function\n"
        "_start:\n"
        "    mov x29, #0\n" // the outermost frame, for debuggers
        "    mov x30, #0\n"
        "    mov x19, sp\n"      // the initial stack, kept across the calls
        SEED_STACK_GUARD_AARCH64 // where the protector is on
        "    bl run_static_initialisers\n"
        "    ldr w0, [x19]\n"
        "    add x1, x19, #8\n"
        "    bl main\n"
        "    bl _exit\n"
        ".size _start, . - _start\n");
#else
#error "the platform layer knows only x86-64 and aarch64"
#endif
