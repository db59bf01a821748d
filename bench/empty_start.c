/* The floor of a started process on Linux: an entry point that only ends the process, with
 * nothing linked, not even the layer that stands in for the C library (verb_floor.c says why it
 * copies the layer's entry points). */
#if defined(__x86_64__)
__asm__(".text\n.global _start\n_start:\n    mov $231, %eax\n    xor %edi, %edi\n    syscall\n");
#elif defined(__aarch64__)
__asm__(".text\n.global _start\n_start:\n    mov x8, #94\n    mov x0, #0\n    svc #0\n");
#else
#error "written for Linux on x86-64 and aarch64 only"
#endif
