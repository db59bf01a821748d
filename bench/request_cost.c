/* request_cost ROUNDS RUNS INPUT -- A ARGS... -- B ARGS...
 *
 * Starts A and B alternately, RUNS times each per round, each with standard input INPUT and
 * its outputs on /dev/null, and prints the median per-run time of A and of B in nanoseconds
 * and the median over rounds of A's time divided by B's. Fails if any run exits non-zero. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int compare_doubles(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* values, int count) {
    qsort(values, (size_t)count, sizeof *values, compare_doubles);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double run(char** argv, const posix_spawn_file_actions_t* actions) {
    const double start = now_ns();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    const double elapsed = now_ns() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s exited with status %d\n", argv[0], status);
        exit(1);
    }
    return elapsed;
}

int main(int argc, char** argv) {
    if (argc < 7 || strcmp(argv[4], "--") != 0) {
        fputs("usage: request_cost ROUNDS RUNS INPUT -- A ARGS... -- B ARGS...\n", stderr);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const int runs = atoi(argv[2]);
    char** a = argv + 5;
    char** b = a;
    while (*b && strcmp(*b, "--") != 0)
        ++b;
    if (!*b) return 2;
    *b++ = NULL;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    double* a_times = calloc((size_t)rounds, sizeof(double));
    double* b_times = calloc((size_t)rounds, sizeof(double));
    double* ratios = calloc((size_t)rounds, sizeof(double));
    for (int round = 0; round < rounds; ++round) {
        double a_total = 0;
        double b_total = 0;
        for (int i = 0; i < runs; ++i) {
            a_total += run(a, &actions);
            b_total += run(b, &actions);
        }
        a_times[round] = a_total / runs;
        b_times[round] = b_total / runs;
        ratios[round] = a_total / b_total;
    }
    printf("%.0f %.0f %.4f\n", median(a_times, rounds), median(b_times, rounds),
           median(ratios, rounds));
    return 0;
}
