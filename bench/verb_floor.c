/* The floor of one verb's run on Linux: only the system calls the verb cannot do without, with
 * nothing linked. Built once for each verb, with VERB_GET, VERB_STORE or VERB_FORGET defined:
 * one check of the three standard descriptors, then get ignores SIGPIPE and writes its answer,
 * store reads its input to the end and forget does nothing, then the process exits.
 * Each machine's entry point and system call are this file's own copy of the layer's, on purpose:
 * a floor links nothing of the project, so that it measures the kernel alone. A machine that the
 * layer gains adds its branch here and in empty_start.c too. */
#include <sys/syscall.h>

#if defined(__x86_64__)
__asm__(".text\n.global _start\n_start:\n    and $-16, %rsp\n    call floor_main\n");

static long system_call(long number, long a, long b, long c, long d, long e) {
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
__asm__(".text\n.global _start\n_start:\n    bl floor_main\n");

static long system_call(long number, long a, long b, long c, long d, long e) {
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
}
#else
#error "written for Linux on x86-64 and aarch64 only"
#endif

/* The kernel's own layouts, which is all these calls need. */
struct poll_entry {
    int fd;
    short events;
    short revents;
};
struct duration {
    long seconds;
    long nanoseconds;
};
struct signal_action {
    unsigned long handler;
    unsigned long flags;
    unsigned long restorer;
    unsigned long mask;
};

#define SIGNAL_MASK_SIZE 8
#define SIGNAL_PIPE 13
#define IGNORE_SIGNAL 1

__attribute__((used, noreturn)) void floor_main(void) {
    struct poll_entry streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const struct duration no_wait = {0, 0};
    system_call(SYS_ppoll, (long)streams, 3, (long)&no_wait, 0, SIGNAL_MASK_SIZE);
#if defined(VERB_GET)
    static const char answer[] = "{\"token\":\"" CREDENTIALS_HELPER_TOKEN "\"}";
    const struct signal_action ignore = {IGNORE_SIGNAL, 0, 0, 0};
    system_call(SYS_rt_sigaction, SIGNAL_PIPE, (long)&ignore, 0, SIGNAL_MASK_SIZE, 0);
    system_call(SYS_write, 1, (long)answer, sizeof answer - 1, 0, 0);
#elif defined(VERB_STORE)
    /* Small, so that it stays within the stack the kernel has already set up. */
    char buffer[256];
    while (system_call(SYS_read, 0, (long)buffer, sizeof buffer, 0, 0) > 0) {
    }
#elif !defined(VERB_FORGET)
#error "define VERB_GET, VERB_STORE or VERB_FORGET"
#endif
    for (;;)
        system_call(SYS_exit_group, 0, 0, 0, 0, 0);
}
