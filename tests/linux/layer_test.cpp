// layer_test the-argument: linked over the Linux layer alone, checks what the helper's own
// tests do not show of the layer. Names each check that fails on standard error, and exits with
// status 1 if any did.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "system_call.h"

namespace {

bool all_hold = true;

void check(bool holds, const char* what) {
    if (holds) return;
    all_hold = false;
    // The exit status reports the failure whatever becomes of its name.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, what, strlen(what)) + write(STDERR_FILENO, "\n", 1);
}

// Whether the `size` bytes at `at` are `expected`'s, compared here rather than by the memcmp under
// test.
bool bytes_are(const char* at, const char* expected, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (at[i] != expected[i]) return false;
    }
    return true;
}

// Each function works on the middle of a buffer of sentinel bytes: a byte too few or too many at
// either end shows in the first or last byte of the range, or in the sentinel beside it.
void memory_functions() {
    // One letter more than is copied, which a copy one byte too long would take.
    const char letters[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    char copy[] = "##########";
    check(memcpy(copy + 1, letters, 8) == copy + 1 && bytes_are(copy, "#abcdefgh#", 10),
          "memcpy copies its range exactly");
    char up[] = "#abcdefgh#";
    check(memmove(up + 3, up + 1, 5) == up + 3 && bytes_are(up, "#ababcdeh#", 10),
          "memmove to a higher, overlapping address");
    char down[] = "#abcdefgh#";
    check(memmove(down + 1, down + 3, 5) == down + 1 && bytes_are(down, "#cdefgfgh#", 10),
          "memmove to a lower, overlapping address");
    char filled[] = "######";
    check(memset(filled + 1, 0x1ff, 4) == filled + 1 && bytes_are(filled, "#\xff\xff\xff\xff#", 6),
          "memset stores its value, as an unsigned char, in its range exactly");
    check(memcmp("a\x80", "a\x7f", 2) > 0 && memcmp("a\x7f", "a\x80", 2) < 0,
          "memcmp orders bytes as unsigned");
    check(memcmp("xb", "yb", 2) < 0 && memcmp("ab", "ac", 2) < 0 && memcmp("ba", "ab", 2) > 0,
          "memcmp compares its first and last bytes, the first deciding");
    check(memcmp("ab", "ac", 1) == 0 && memcmp("x", "y", 0) == 0, "memcmp stops at its length");
    check(bcmp("xbc", "ybc", 3) != 0 && bcmp("abc", "abd", 3) != 0 && bcmp("abc", "abd", 2) == 0 &&
              bcmp("abc", "abc", 3) == 0,
          "bcmp compares its first and last bytes and stops at its length");
    const char starts_empty[] = "\0abc";
    check(strlen("") == 0 && strlen(starts_empty) == 0 && strlen("four") == 4, "strlen");
}

void ignore(int /*signal*/) {}

// The folder for a scratch file, as the environment names it (TMPDIR), else /tmp.
const char* scratch_folder(char* const* environment) {
    for (char* const* variable = environment; *variable != nullptr; ++variable) {
        if (bytes_are(*variable, "TMPDIR=", 7) && (*variable)[7] != '\0') return *variable + 7;
    }
    return "/tmp";
}

// `folder`/layer_test-PID, in `path`; false if it does not fit.
bool scratch_path(const char* folder, char (&path)[4096]) {
    const char name[] = "/layer_test-";
    const size_t folder_length = strlen(folder);
    char digits[20];
    size_t digit_count = 0;
    for (long pid = layer::system_call(SYS_getpid); digit_count == 0 || pid > 0; pid /= 10)
        digits[digit_count++] = static_cast<char>('0' + pid % 10);
    if (folder_length + sizeof name + digit_count > sizeof path) return false;
    char* at = path;
    for (size_t i = 0; i < folder_length; ++i)
        *at++ = folder[i];
    for (size_t i = 0; i + 1 < sizeof name; ++i)
        *at++ = name[i];
    while (digit_count > 0)
        *at++ = digits[--digit_count];
    *at = '\0';
    return true;
}

void system_calls(char* const* environment) {
    char byte = 0;
    iovec piece{&byte, 1};
    check(readv(-1, &piece, 1) == -1 && errno == EBADF, "a failed call sets errno");
    // From the default, whatever the disposition this process started with.
    signal(SIGPIPE, SIG_DFL);
    check(signal(SIGPIPE, SIG_IGN) == SIG_DFL && signal(SIGPIPE, SIG_DFL) == SIG_IGN,
          "signal answers the previous disposition");
    check(signal(SIGPIPE, ignore) == SIG_ERR && errno == EINVAL, "signal refuses a handler");
    check(poll(nullptr, 0, 1) == 0, "poll returns when its time-out has passed");
    int ends[2] = {-1, -1};
    check(layer::system_call(SYS_pipe2, ends, 0) == 0, "pipe2");
    // Sizes the system allows whatever this user's pipe quota (/proc/sys/fs/pipe-user-pages-soft):
    // the pipe's own, and the smallest, one page.
    const int original = fcntl(ends[0], F_GETPIPE_SZ);
    check(original > 0 && fcntl(ends[1], F_SETPIPE_SZ, original) == original,
          "fcntl passes its argument and returns the result");
    const int smallest = fcntl(ends[1], F_SETPIPE_SZ, 1);
    check(smallest > 0 && smallest < original && fcntl(ends[0], F_GETPIPE_SZ) == smallest,
          "fcntl passes another argument");
    check(fcntl(-1, F_GETPIPE_SZ) == -1 && errno == EBADF, "a failed fcntl sets errno");
    int type = 0;
    socklen_t type_size = sizeof type;
    check(getsockopt(ends[0], SOL_SOCKET, SO_TYPE, &type, &type_size) == -1 && errno == ENOTSOCK,
          "a failed getsockopt sets errno");
    int sockets[2] = {-1, -1};
    check(layer::system_call(SYS_socketpair, AF_UNIX, static_cast<int>(SOCK_DGRAM), 0, sockets) ==
              0,
          "socketpair");
    type_size = sizeof type;
    check(getsockopt(sockets[0], SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 &&
              type == SOCK_DGRAM && type_size == sizeof type,
          "getsockopt passes its five arguments");
    layer::system_call(SYS_close, sockets[0]);
    layer::system_call(SYS_close, sockets[1]);
    layer::system_call(SYS_close, ends[0]);
    layer::system_call(SYS_close, ends[1]);

    layer::system_call(SYS_umask, 0);
    char path[4096];
    const bool named = scratch_path(scratch_folder(environment), path);
    check(named, "the scratch file's path fits");
    const int fd = named ? open(path, O_WRONLY | O_CREAT | O_EXCL, 0640) : -1;
    struct stat status {};
    check(fd >= 0 && layer::system_call(SYS_fstat, fd, &status) == 0 &&
              (status.st_mode & 0777) == 0640,
          "open creates a file with the mode asked for, in TMPDIR or /tmp");
    if (fd >= 0) {
        layer::system_call(SYS_close, fd);
        layer::system_call(SYS_unlinkat, AT_FDCWD, path, 0);
    }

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
    constexpr char expected[] = "the-argument";
    check(argc == 2 && argv[1] != nullptr && bytes_are(argv[1], expected, sizeof expected) &&
              argv[2] == nullptr,
          "the argument vector");
    if (argc != 2 || argv[1] == nullptr) return 1;
    memory_functions();
    // The environment follows the argument vector and its null, as the kernel lays them out.
    system_calls(argv + argc + 1);
    return all_hold ? 0 : 1;
}
