// The POSIX calls the helper makes, each one system call with the C library's errno convention.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "kernel_signal.h"
#include "system_call.h"

using platform::kernel_sigaction;
using platform::kernel_signal_set;
using platform::system_call;

namespace {

// A failed result such as -2 becomes errno 2 and a return of -1. A successful one passes through
// unchanged and leaves errno as it was, so errno means something only after a -1.
long with_errno(long result) {
    if (platform::system_call_failed(result)) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    unsigned mode = 0;
    // O_TMPFILE is several bits, one of them O_DIRECTORY, so all of them must be set; a plain
    // nonzero test would also match an ordinary directory open. The mode is fetched only in these
    // two cases, since reading an argument the caller did not pass is undefined.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, unsigned);
        va_end(rest);
    }
    return static_cast<int>(with_errno(system_call(SYS_openat, AT_FDCWD, path, flags, mode)));
}

int dup(int fd) noexcept {
    return static_cast<int>(with_errno(system_call(SYS_dup, fd)));
}

int close(int fd) {
    return static_cast<int>(with_errno(system_call(SYS_close, fd)));
}

ssize_t readv(int fd, const iovec* pieces, int count) {
    return with_errno(system_call(SYS_readv, fd, pieces, count));
}

ssize_t write(int fd, const void* data, size_t size) {
    return with_errno(system_call(SYS_write, fd, data, size));
}

int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    // 1500 ms becomes 1 s and 500,000,000 ns. A negative timeout gives negative fields here, but
    // they are never used: the call below passes null instead, which waits without limit.
    timespec timeout{timeout_ms / 1000, timeout_ms % 1000 * 1'000'000L};
    return static_cast<int>(
        with_errno(system_call(SYS_ppoll, fds, count, timeout_ms < 0 ? nullptr : &timeout, nullptr,
                               sizeof(kernel_signal_set))));
}

// Dispositions only: a handler would also need a return trampoline, and the helper sets none.
sighandler_t signal(int number, sighandler_t handler) noexcept {
    if (handler != SIG_IGN && handler != SIG_DFL) {
        errno = EINVAL;
        return SIG_ERR;
    }
    const kernel_sigaction action{handler, 0, nullptr, 0};
    kernel_sigaction previous{};
    if (with_errno(system_call(SYS_rt_sigaction, number, &action, &previous,
                               sizeof(kernel_signal_set))) < 0)
        return SIG_ERR;
    return previous.handler;
}

void _exit(int status) {
    // The system call does not return, and the loop keeps this function from returning either.
    for (;;)
        system_call(SYS_exit_group, status);
}

} // extern "C"
