// The system header over POSIX: macOS, and Linux over the C library or over the layer.

#include "system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Direct I/O on a file handed as standard input reads only into page-aligned memory; this covers
// every page size the helper meets.
constexpr std::size_t chunk_alignment = std::size_t{16} * 1024;
// Large reads keep the system calls per megabyte few; static rather than on the stack, which a
// parent may have limited to less than this.
alignas(chunk_alignment) char chunk[Input::chunk_size];

// Input's notes.
// A read that fills every buffer has been seen to come from an input that keeps no message
// bounds, so it need not be asked again.
constexpr unsigned bounds_checked = 1;
// A file open for direct I/O refused a read into `start_`, which is not aligned.
constexpr unsigned chunk_only = 2;

#ifdef F_SETPIPE_SZ
constexpr unsigned pipe_enlarged = 4;
// A read from a pipe returns at most what the pipe holds, 64 KiB by default. A read that returns
// that much, short of what was asked, has most likely met a full pipe, and a large input is
// then read in pieces as large as `chunk` once the pipe holds more: as much as the system lets
// an unprivileged process ask for (/proc/sys/fs/pipe-max-size, a mebibyte by default), or else a
// half, a quarter, an eighth of it.
constexpr std::size_t default_pipe_capacity = std::size_t{64} * 1024;
// Larger pieces fault in the rest of `chunk`, which costs more than they save on a short input;
// an input that has not passed this keeps its pipe as it is.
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

// A socket that keeps the bounds of each message drops whatever of one a read has no room for.
bool keeps_message_bounds(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
           (type == SOCK_DGRAM || type == SOCK_SEQPACKET);
}

// A descriptor that is not ready yet is waited on rather than spun on. A wait that a signal cuts
// short ends here too: the caller tries again, and waits again if it must.
void wait_until_ready(int fd, short events) {
    pollfd watch{fd, events, 0};
    poll(&watch, 1, -1);
}

} // namespace

void open_standard_streams() {
    // Left closed, the next descriptor opened would take a closed stream's number, and an answer
    // or message would land in it. One poll that asks for no event tells each closed descriptor
    // by POLLNVAL, so the common run opens nothing. Each open then takes the lowest free number,
    // which is the closed stream's: those below it are open by then.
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

void write_all(Stream stream, std::string_view bytes) {
    // Exit statuses are the whole contract: a client that stops reading must see 0 or 1, never
    // death by SIGPIPE. Only a run that writes pays for this.
    signal(SIGPIPE, SIG_IGN);
    const int fd = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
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

std::string_view Input::next() {
    if (pending_ > 0) {
        const std::string_view piece(chunk, pending_);
        pending_ = 0;
        return piece;
    }
    // The first read fills `start_` and then `chunk`, in one call, so that a message of a socket
    // that keeps message bounds is never cut between the two.
    iovec pieces[] = {{start_, sizeof start_}, {chunk, sizeof chunk}};
    for (;;) {
        const bool into_start = !start_used_ && (notes_ & chunk_only) == 0;
        iovec* const first = into_start ? pieces : pieces + 1;
        const ssize_t got = readv(STDIN_FILENO, first, into_start ? 2 : 1);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_until_ready(STDIN_FILENO, POLLIN);
            } else if (errno == EINVAL && into_start) {
                notes_ |= chunk_only;
            } else if (errno != EINTR) {
                error_ = errno;
                return {};
            }
            continue;
        }
        if (got == 0) return {};
        const auto size = static_cast<std::size_t>(got);
        start_used_ = true;
        // A read that fills every buffer may have cut a message short, which must not pass for a
        // whole request. Asked once, and only of an input this long.
        if ((notes_ & bounds_checked) == 0 &&
            size == (into_start ? sizeof start_ : 0) + sizeof chunk) {
            if (keeps_message_bounds(STDIN_FILENO)) {
                error_ = EMSGSIZE;
                return {};
            }
            notes_ |= bounds_checked;
        }
        read_so_far_ += size;
#ifdef F_SETPIPE_SZ
        // Only a large input comes to this: a short request makes no system call more.
        if ((notes_ & pipe_enlarged) == 0 && read_so_far_ >= enlarge_after &&
            size >= default_pipe_capacity && size < sizeof chunk) {
            enlarge_pipe(STDIN_FILENO);
            notes_ |= pipe_enlarged;
        }
#endif
        if (!into_start) return {chunk, size};
        if (size > sizeof start_) pending_ = size - sizeof start_;
        return {start_, std::min(size, sizeof start_)};
    }
}

std::size_t read_failure_text(int error, char* out, std::size_t room) {
    const char* const text = std::strerror(error);
    const std::size_t length = std::min(std::strlen(text), room);
    std::copy_n(text, length, out);
    // The C library starts its texts with a capital, where the message goes on in lower case.
    if (length > 0 && out[0] >= 'A' && out[0] <= 'Z')
        out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return length;
}
