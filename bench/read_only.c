/* A reference point for reading through a pipe: reads standard input to its end in 256 KiB
 * pieces, as the helper does, and does nothing with it. On Linux it enlarges its pipe first to
 * what an unprivileged process may ask for, as the helper does once a read has filled the pipe,
 * so that it shows what the enlarged pipe itself delivers. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>

int main(void) {
    static char buffer[256 * 1024];
#ifdef F_SETPIPE_SZ
    for (int size = 1024 * 1024; size >= 128 * 1024 && fcntl(0, F_SETPIPE_SZ, size) < 0; size /= 2)
        ;
#endif
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) return 1;
    }
}
