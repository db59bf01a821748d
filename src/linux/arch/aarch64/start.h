// _start on aarch64, as entry.cpp describes it. The initial stack pointer is kept in x19,
// callee-saved, across the calls before main.
#pragma once

#ifdef SEED_STACK_GUARD
#define SEED_STACK_GUARD_FROM_X19 "    mov x0, x19\n    bl seed_stack_guard\n"
#else
#define SEED_STACK_GUARD_FROM_X19 ""
#endif

__asm__(".text\n"
        ".global _start\n"
        ".type _start, %function\n"
        "_start:\n"
        "    mov x29, #0\n" // the outermost frame, for debuggers
        "    mov x30, #0\n"
        "    mov x19, sp\n"       // the initial stack
        SEED_STACK_GUARD_FROM_X19 // where the protector is on
        "    bl run_static_initialisers\n"
        "    ldr w0, [x19]\n"
        "    add x1, x19, #8\n"
        "    bl main\n"
        "    bl _Exit\n"
        ".size _start, . - _start\n");
