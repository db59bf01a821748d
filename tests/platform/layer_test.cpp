// layer_test SCRATCH_FILE: linked over the platform layer alone, checks what the helper's own
// tests do not show of the layer. Names each check that fails on standard error, and exits with
// status 1 if any did.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "system_call.h"

namespace {

// Starts true and is cleared by check; nothing sets it back, so a later check that holds cannot
// hide an earlier failure from main.
bool all_hold = true;

// Records a failure and returns, so the checks after it still run and one run can name several
// failures.
void check(bool holds, const char* what) {
    if (holds) return;
    all_hold = false;
    // The exit status reports the failure whatever becomes of its name.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, what, strlen(what)) + write(STDERR_FILENO, "\n", 1);
}

void memory_functions() {
    char up[] = "abcdefgh";
    // Copying upwards from the first byte would read bytes already overwritten and leave
    // "abababah".
    memmove(up + 2, up, 5);
    check(memcmp(up, "ababcdeh", 8) == 0, "memmove to a higher, overlapping address");
    char down[] = "abcdefgh";
    // The mirror case: copying from the last byte down would leave "gfgfgfgh".
    memmove(down, down + 2, 5);
    check(memcmp(down, "cdefgfgh", 8) == 0, "memmove to a lower, overlapping address");
    char copy[4] = {};
    // Four bytes, so the terminating zero is copied and compared too.
    check(memcpy(copy, "xyz", 4) == copy && memcmp(copy, "xyz", 4) == 0, "memcpy");
    char filled[3];
    check(memset(filled, 0x1ff, sizeof filled) == filled && memcmp(filled, "\xff\xff\xff", 3) == 0,
          "memset stores its value as an unsigned char");
    // As signed chars, 0x80 would be -128 and sort below 0x7f, turning both results round.
    check(memcmp("a\x80", "a\x7f", 2) > 0 && memcmp("a\x7f", "a\x80", 2) < 0,
          "memcmp orders bytes as unsigned");
    check(memcmp("ab", "ac", 1) == 0 && memcmp("x", "y", 0) == 0, "memcmp stops at its length");
    check(bcmp("abc", "abd", 3) != 0 && bcmp("abc", "abc", 3) == 0, "bcmp");
    check(strlen("") == 0 && strlen("four") == 4, "strlen");
}

void ignore(int /*signal*/) {}

void system_calls(const char* scratch_path) {
    char byte = 0;
    iovec piece{&byte, 1};
    check(readv(-1, &piece, 1) == -1 && errno == EBADF, "a failed call sets errno");
    check(signal(SIGPIPE, SIG_IGN) == SIG_DFL && signal(SIGPIPE, SIG_DFL) == SIG_IGN,
          "signal answers the previous disposition");
    check(signal(SIGPIPE, ignore) == SIG_ERR && errno == EINVAL, "signal refuses a handler");
    check(poll(nullptr, 0, 1) == 0, "poll returns when its time-out has passed");
    int ends[2] = {-1, -1};
    check(platform::system_call(SYS_pipe2, ends, 0) == 0, "pipe2");
    check(fcntl(ends[0], F_SETPIPE_SZ, 128 * 1024) >= 128 * 1024 &&
              fcntl(ends[1], F_GETPIPE_SZ) >= 128 * 1024,
          "fcntl passes its argument and returns the result");
    check(fcntl(-1, F_GETPIPE_SZ) == -1 && errno == EBADF, "a failed fcntl sets errno");
    platform::system_call(SYS_close, ends[0]);
    platform::system_call(SYS_close, ends[1]);

    platform::system_call(SYS_umask, 0);
    const int fd = open(scratch_path, O_WRONLY | O_CREAT | O_TRUNC, 0640);
    struct stat status {};
    check(fd >= 0 && platform::system_call(SYS_fstat, fd, &status) == 0 &&
              (status.st_mode & 0777) == 0640,
          "open creates a file with the mode asked for");
    platform::system_call(SYS_close, fd);
    platform::system_call(SYS_unlinkat, AT_FDCWD, scratch_path, 0);

    constexpr size_t large = size_t{1} << 20;
    auto* memory = static_cast<char*>(malloc(large));
    check(memory != nullptr, "malloc of a mebibyte");
    if (memory != nullptr) {
        memory[0] = 1;
        memory[large - 1] = 2;
        check(memory[0] == 1 && memory[large - 1] == 2, "malloc's memory holds what is stored");
    }
}

} // namespace

int main(int argc, char** argv) {
    check(argc == 2 && argv[1] != nullptr && argv[2] == nullptr, "the argument vector");
    // Without a path there is nothing to give system_calls, so the run ends here as failed.
    if (argc != 2 || argv[1] == nullptr) return 1;
    memory_functions();
    system_calls(argv[1]);
    return all_hold ? 0 : 1;
}
