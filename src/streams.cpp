#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::size_t chunk_size = std::size_t{256} * 1024;
// Direct I/O on a file handed as standard input reads only into page-aligned memory; this covers
// every page size the helper meets.
constexpr std::size_t chunk_alignment = std::size_t{16} * 1024;

#ifdef F_SETPIPE_SZ
// A read from a pipe returns at most what the pipe holds, 64 KiB by default. A read that returns
// that much, short of what was asked, has most likely met a full pipe, and a large input is
// then read in pieces as large as `chunk_size` once the pipe holds more: as much as the system
// lets an unprivileged process ask for (/proc/sys/fs/pipe-max-size, a mebibyte by default), or
// else a half, a quarter, an eighth of it.
constexpr std::size_t default_pipe_capacity = std::size_t{64} * 1024;
// Larger pieces fault in the rest of `chunk`, some fifty pages, which costs more than they save
// on an input under a mebibyte or so; an input that has not passed this keeps its pipe as it is.
constexpr std::size_t enlarge_after = std::size_t{1024} * 1024;
constexpr int largest_pipe = 1024 * 1024;
constexpr int smallest_enlarged_pipe = largest_pipe / 8;

void enlarge_pipe(int fd) {
    for (int size = largest_pipe; size >= smallest_enlarged_pipe; size /= 2) {
        // Refused beyond the system's limit (EPERM); not a pipe (EBADF): nothing to enlarge.
        if (fcntl(fd, F_SETPIPE_SZ, size) >= 0 || errno != EPERM) return;
    }
}
#endif

// A descriptor that is not ready yet is waited on rather than spun on. A wait that a signal cuts
// short ends here too: the caller tries again, and waits again if it must.
void wait_until_ready(int fd, short events) {
    pollfd watch{fd, events, 0};
    poll(&watch, 1, -1);
}

} // namespace

void prepare_standard_streams() {
    // A parent may start us with 0, 1 or 2 closed. Left closed, the next descriptor opened would
    // take that number and an answer or message would land in it; a closed input must read as
    // empty, a closed output swallow what is written. One poll that asks for no event tells
    // each closed descriptor by POLLNVAL, so the common run opens nothing. Each open then takes
    // the lowest free number, which is the closed stream's: those below it are open by then.
    pollfd streams[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(streams, 3, 0) < 0) {
        // Refused where fewer than three descriptors are allowed (RLIMIT_NOFILE): one at a time.
        for (pollfd& stream : streams)
            poll(&stream, 1, 0);
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if ((streams[fd].revents & POLLNVAL) != 0 && open("/dev/null", O_RDWR) != fd) return;
    }
}

void write_fully(int fd, const char* data, std::size_t size) {
    // Exit statuses are the whole contract: a client that stops reading must see 0 or 1, never
    // death by SIGPIPE. Said here, so that only a run that writes pays for it.
    signal(SIGPIPE, SIG_IGN);
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_ready(fd, POLLOUT);
        } else if (written == 0 || errno != EINTR) {
            return;
        }
    }
}

int read_to_end(int fd, void (*take)(void* context, const char* data, std::size_t size),
                void* context) {
    // A short request fits in `start`, on the stack that the kernel has already set up, and so
    // never faults in a page of `chunk`. One read fills both in turn, so that a datagram is
    // never cut.
    char start[256];
    // Large reads keep the system calls per megabyte few; static rather than on the stack, which a
    // parent may have limited to less than this.
    alignas(chunk_alignment) static char chunk[chunk_size];
    iovec pieces[] = {{start, sizeof start}, {chunk, sizeof chunk}};
    iovec* first = pieces;
#ifdef F_SETPIPE_SZ
    bool pipe_enlarged = false;
    std::size_t read_so_far = 0;
#endif
    for (;;) {
        const ssize_t got = readv(fd, first, static_cast<int>(std::end(pieces) - first));
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_until_ready(fd, POLLIN);
            } else if (errno == EINVAL && first == pieces) {
                // Refused as it stands: a file open for direct I/O reads only into aligned
                // memory, which `start` is not.
                first = pieces + 1;
            } else if (errno != EINTR) {
                return errno;
            }
            continue;
        }
        if (got == 0) return 0;
        auto left = static_cast<std::size_t>(got);
#ifdef F_SETPIPE_SZ
        // Only a large input comes to this: a short request makes no system call more.
        read_so_far += left;
        if (!pipe_enlarged && read_so_far >= enlarge_after && left >= default_pipe_capacity &&
            left < sizeof chunk) {
            enlarge_pipe(fd);
            pipe_enlarged = true;
        }
#endif
        for (const iovec* piece = first; left > 0; ++piece) {
            const std::size_t size = std::min(left, piece->iov_len);
            take(context, static_cast<const char*>(piece->iov_base), size);
            left -= size;
        }
        first = pieces + 1;
    }
}
