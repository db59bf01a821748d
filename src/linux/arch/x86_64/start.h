// _start on x86-64, as entry.cpp describes it. The initial stack pointer is kept in rbx,
// callee-saved, across the calls before main.
#pragma once

#ifdef SEED_STACK_GUARD
#define SEED_STACK_GUARD_FROM_RBX "    mov %rbx, %rdi\n    call seed_stack_guard\n"
#else
#define SEED_STACK_GUARD_FROM_RBX ""
#endif

__asm__(".text\n"
        ".global _start\n"
        ".type _start, @function\n"
        "_start:\n"
        "    xor %ebp, %ebp\n"    // the outermost frame, for debuggers
        "    mov %rsp, %rbx\n"    // the initial stack
        "    and $-16, %rsp\n"    // as calls need it
        SEED_STACK_GUARD_FROM_RBX // where the protector is on
        "    call run_static_initialisers\n"
        "    mov (%rbx), %edi\n"
        "    lea 8(%rbx), %rsi\n"
        "    call main\n"
        "    mov %eax, %edi\n"
        "    call _Exit\n"
        ".size _start, . - _start\n");
