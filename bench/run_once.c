/* run_once --file FILE -- PROGRAM ARGS...
 * run_once --pipe PRODUCER ARGS... -- PROGRAM ARGS...
 *
 * Runs PROGRAM once with standard input the file, or a pipe from PRODUCER, and standard output
 * on /dev/null. Prints the wall time until both have ended in nanoseconds, PROGRAM's peak
 * resident memory in KiB and its exit status. This launcher is small, so the peak measured is
 * PROGRAM's own and not that of a large parent. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static pid_t start(char** argv, int input, int output) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input, 0);
        dup2(output, 1);
        /* Neither child may hold the other end of the pipe, or its end would never come. */
        for (int fd = 3; fd < 256; ++fd) close(fd);
        execv(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    return pid;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fputs("usage: run_once --file FILE | --pipe PRODUCER ARGS... -- PROGRAM ARGS...\n", stderr);
        return 2;
    }
    char** producer = NULL;
    char** program = argv + 2;
    while (*program && strcmp(*program, "--") != 0)
        ++program;
    if (!*program) return 2;
    *program++ = NULL;

    const int null_output = open("/dev/null", O_WRONLY);
    int input;
    int pipe_ends[2] = {-1, -1};
    if (strcmp(argv[1], "--file") == 0) {
        input = open(argv[2], O_RDONLY);
        if (input < 0) {
            perror(argv[2]);
            return 1;
        }
    } else {
        producer = argv + 2;
        if (pipe(pipe_ends) != 0) return 1;
        input = pipe_ends[0];
    }

    const double begin = now_ns();
    pid_t producer_pid = -1;
    if (producer) {
        producer_pid = start(producer, open("/dev/null", O_RDONLY), pipe_ends[1]);
        close(pipe_ends[1]);
    }
    const pid_t pid = start(program, input, null_output);
    close(input);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    if (producer_pid > 0) waitpid(producer_pid, NULL, 0);
    const double elapsed = now_ns() - begin;
#ifdef __APPLE__
    const long peak_kib = usage.ru_maxrss / 1024; /* bytes there, KiB elsewhere */
#else
    const long peak_kib = usage.ru_maxrss;
#endif
    printf("%.0f %ld %d\n", elapsed, peak_kib,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
