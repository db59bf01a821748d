/* request_cost ROUNDS RUNS INPUT -- A ARGS... -- B ARGS... [-- C ARGS...]...
 *
 * Starts each program in turn, RUNS times each per round, each with standard input INPUT and
 * its outputs on /dev/null, so that every program sees the machine as the others do. Prints the
 * median over rounds of each program's time per run in nanoseconds, on one line, then on the
 * next the median over rounds of A's time divided by each other program's. Fails if any run
 * exits non-zero. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { most_programs = 8 };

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
        fputs("usage: request_cost ROUNDS RUNS INPUT -- A ARGS... -- B ARGS... [-- ...]\n", stderr);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const int runs = atoi(argv[2]);
    if (rounds < 1 || runs < 1) return 2;
    /* Each "--" ends the program before it. */
    char** programs[most_programs];
    int count = 0;
    for (char** arg = argv + 4; *arg; ++arg) {
        if (strcmp(*arg, "--") != 0) continue;
        *arg = NULL;
        if (!arg[1] || strcmp(arg[1], "--") == 0 || count == most_programs) return 2;
        programs[count++] = arg + 1;
    }
    if (count < 2) return 2;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    double* times[most_programs];
    double* ratios[most_programs];
    for (int p = 0; p < count; ++p) {
        times[p] = calloc((size_t)rounds, sizeof(double));
        ratios[p] = calloc((size_t)rounds, sizeof(double));
    }
    for (int round = 0; round < rounds; ++round) {
        double totals[most_programs] = {0};
        for (int i = 0; i < runs; ++i) {
            for (int p = 0; p < count; ++p)
                totals[p] += run(programs[p], &actions);
        }
        for (int p = 0; p < count; ++p) {
            times[p][round] = totals[p] / runs;
            ratios[p][round] = totals[0] / totals[p];
        }
    }
    for (int p = 0; p < count; ++p)
        printf("%s%.0f", p ? " " : "", median(times[p], rounds));
    for (int p = 1; p < count; ++p)
        printf("%s%.4f", p > 1 ? " " : "\n", median(ratios[p], rounds));
    printf("\n");
    return 0;
}
