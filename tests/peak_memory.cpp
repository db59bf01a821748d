// peak_memory REPORT PROGRAM ARGS...: runs PROGRAM on this process's standard streams, writes its
// peak resident memory in KiB to the file REPORT, and ends as PROGRAM ended.
//
// A child's peak includes the memory of the process it was forked from, so a large test process
// cannot measure its children itself: this launcher is small, and so its child's figure is the
// child's own.

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
    if (FILE* report = std::fopen(argv[1], "w")) {
#ifdef __APPLE__
        const long peak_kib = usage.ru_maxrss / 1024; // bytes there, KiB elsewhere
#else
        const long peak_kib = usage.ru_maxrss;
#endif
        std::fprintf(report, "%ld\n", peak_kib);
        std::fclose(report);
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WEXITSTATUS(status);
}
