// peak_memory REPORT PROGRAM ARGS...: runs PROGRAM on this process's standard streams, writes the
// peak of PROGRAM's own memory in KiB to the file REPORT, or "unknown" and why where this system
// cannot tell it, and ends as PROGRAM ended.
//
// Its own memory is what it has written: its anonymous pages (stack, data, buffers, allocations),
// which a larger input could make grow. Its code and constants are pages of its file, shared with
// every other run, and which of them are mapped depends on the page cache, not on the request.
// The system's account of a child (wait4's ru_maxrss) will not do: it keeps the most the child
// ever held since the fork, and so counts the forked copy of this launcher, larger than the
// helper. So PROGRAM is traced and held as it exits, with all its memory still mapped, and its
// pages are counted by walking its page tables (/proc/PID/smaps_rollup) rather than read from
// the kernel's running counters, which lag by their per-CPU batches; since the helper never
// unmaps memory, what it holds then is its peak. That needs Linux's exit stop and /proc: macOS
// has neither, and qemu-user emulates no tracing.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif

namespace {

#ifdef __linux__
// The anonymous memory of the stopped process `pid`, in KiB; or -1, saying why in `unknown`.
long anonymous_kib(pid_t pid, std::string& unknown) {
    const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    FILE* const rollup = std::fopen(path.c_str(), "r");
    if (rollup == nullptr) {
        unknown = path + ": " + std::strerror(errno);
        return -1;
    }
    constexpr char field[] = "Anonymous:";
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, rollup) != nullptr) {
        if (std::strncmp(line, field, sizeof field - 1) != 0) continue;
        char* end = nullptr;
        kib = std::strtol(line + sizeof field - 1, &end, 10);
        if (end == line + sizeof field - 1 || std::strncmp(end, " kB", 3) != 0) kib = -1;
        break;
    }
    std::fclose(rollup);
    if (kib < 0) unknown = path + " gives no anonymous memory";
    return kib;
}

// Follows the traced `pid` to its end, letting each signal through; its status, and its
// anonymous memory as it exited in `peak_kib`, or why that is unknown.
int follow_to_exit(pid_t pid, long& peak_kib, std::string& unknown) {
    int status = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (!WIFSTOPPED(status)) return status;
        int signal = 0;
        if (!options_set) {
            // The stop after the exec that PTRACE_TRACEME asks for.
            options_set = ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                                 PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
            if (!options_set) {
                kill(pid, SIGKILL);
                return -1;
            }
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak_kib = anonymous_kib(pid, unknown);
        } else {
            signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 127;
    // Carries the error of a refused trace from the child; closed by its exec.
    int refusal[2];
    if (pipe(refusal) != 0 || fcntl(refusal[0], F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(refusal[1], F_SETFD, FD_CLOEXEC) != 0) {
        return 127;
    }
    const pid_t pid = fork();
    if (pid == 0) {
#ifdef __linux__
        // Refused where tracing is (qemu-user, a tracer of the tests, a system-call filter): the
        // program then runs untraced, and its peak is unknown.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            const int error = errno;
            if (write(refusal[1], &error, sizeof error) < 0) _exit(127);
        }
#endif
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0) return 127;
    close(refusal[1]);
#ifdef __linux__
    std::string unknown = "it ended without an exit stop";
#else
    std::string unknown = "this system has no exit stop to trace";
#endif
    int error = 0;
    if (read(refusal[0], &error, sizeof error) == sizeof error) {
        unknown = std::string("ptrace: ") + std::strerror(error);
    }
    close(refusal[0]);
    long peak_kib = -1;
    int status = 0;
#ifdef __linux__
    status = follow_to_exit(pid, peak_kib, unknown);
#else
    while (waitpid(pid, &status, 0) != pid) {
        if (errno != EINTR) return 127;
    }
#endif
    if (status < 0) return 127;
    if (FILE* report = std::fopen(argv[1], "w")) {
        if (peak_kib >= 0) {
            std::fprintf(report, "%ld\n", peak_kib);
        } else {
            std::fprintf(report, "unknown %s\n", unknown.c_str());
        }
        std::fclose(report);
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WEXITSTATUS(status);
}
