/* run_once --file FILE -- PROGRAM ARGS...
 * run_once --pipe PRODUCER ARGS... -- PROGRAM ARGS...
 *
 * Runs PROGRAM once with standard input the file, or a pipe from PRODUCER, and standard output
 * on /dev/null. Prints the wall time until both have ended in nanoseconds, PROGRAM's peak
 * resident memory in KiB and its exit status.
 *
 * A child's ru_maxrss counts the memory it was forked with, so it cannot go below the launcher's
 * own. The peak is read instead from PROGRAM's own address space as it exits, where the
 * launcher's memory is long gone: PROGRAM runs traced, and stops on its way out. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static pid_t start(char** argv, int input, int output, int traced) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input, 0);
        dup2(output, 1);
        /* Neither child may hold the other end of the pipe, or its end would never come. */
        for (int fd = 3; fd < 256; ++fd)
            close(fd);
        if (traced) ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execv(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    return pid;
}

/* The traced PROGRAM's VmHWM in KiB, read at its exit stop; waits for it to end. */
static long wait_for_traced(pid_t pid, int* status) {
    long peak_kib = -1;
    int stop_signal = 0;
    waitpid(pid, status, 0); /* the stop after exec */
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    for (;;) {
        ptrace(PTRACE_CONT, pid, NULL, (void*)(long)stop_signal);
        if (waitpid(pid, status, 0) != pid || !WIFSTOPPED(*status)) return peak_kib;
        stop_signal = 0;
        if (*status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            char path[64];
            snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
            FILE* report = fopen(path, "r");
            char line[256];
            while (report && fgets(line, sizeof line, report)) {
                if (sscanf(line, "VmHWM: %ld", &peak_kib) == 1) break;
            }
            if (report) fclose(report);
        } else {
            stop_signal = WSTOPSIG(*status); /* delivered as it would have been */
        }
    }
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
        producer_pid = start(producer, open("/dev/null", O_RDONLY), pipe_ends[1], 0);
        close(pipe_ends[1]);
    }
    int status = 0;
    const pid_t pid = start(program, input, null_output, 1);
    close(input);
    const long peak_kib = wait_for_traced(pid, &status);
    if (producer_pid > 0) waitpid(producer_pid, NULL, 0);
    const double elapsed = now_ns() - begin;
    printf("%.0f %ld %d\n", elapsed, peak_kib,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
