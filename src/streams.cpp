#include "streams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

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

ssize_t read_some(int fd, char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t got = read(fd, buffer, capacity);
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_ready(fd, POLLIN);
        } else if (errno != EINTR) {
            return -errno;
        }
    }
}
