// The tests' side of the streams on POSIX systems: pipes, and an end put on descriptor 0 or 1.

#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "runner.h"
#include "system.h"

void close_end(End end) {
    close(end);
}

Pipe::Pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0) << std::strerror(errno);
    read_end = ends[0];
    write_end = ends[1];
}

long long write_some(End end, const char* data, std::size_t size) {
    return write(end, data, size);
}

void make_nonblocking(End end) {
    check(fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

AsStandard::AsStandard(End end, int standard) : standard_(standard) {
    if (end == standard) return;
    saved_ = dup(standard);
    check(dup2(end, standard) == standard, "dup2");
}

AsStandard::~AsStandard() {
    if (saved_ == no_end) return;
    dup2(saved_, standard_);
    close(saved_);
}

SigpipeIgnored::SigpipeIgnored() : previous_(signal(SIGPIPE, SIG_IGN)) {}

SigpipeIgnored::~SigpipeIgnored() {
    signal(SIGPIPE, previous_);
}

const int not_open_for_reading = EBADF;
const int is_a_directory = EISDIR;

End opened_directory() {
    return open("/", O_RDONLY);
}

#ifdef F_SETPIPE_SZ
namespace {
constexpr int new_pipe_size = 64 * 1024; // what Linux gives a new pipe
}

std::size_t as_a_new_pipe(Pipe& pipe) {
    EXPECT_EQ(fcntl(pipe.read_end, F_SETPIPE_SZ, new_pipe_size), new_pipe_size)
        << std::strerror(errno);
    return new_pipe_size;
}

std::optional<std::size_t> pipe_size(End end) {
    const int size = fcntl(end, F_GETPIPE_SZ);
    EXPECT_GT(size, 0) << std::strerror(errno);
    return static_cast<std::size_t>(size);
}

std::optional<std::string> chunk_sized_pipe_refused() {
    Pipe probe;
    if (fcntl(probe.read_end, F_SETPIPE_SZ, static_cast<int>(Input::chunk_size)) >= 0)
        return std::nullopt;
    EXPECT_EQ(errno, EPERM) << std::strerror(errno);
    return "the system refuses this user a pipe of " + std::to_string(Input::chunk_size) +
           " bytes (/proc/sys/fs/pipe-user-pages-soft, -hard, pipe-max-size)";
}
#else
std::size_t as_a_new_pipe(Pipe& /*pipe*/) {
    return 64 * 1024; // what macOS starts a pipe with
}

std::optional<std::size_t> pipe_size(End /*end*/) {
    return std::nullopt;
}

std::optional<std::string> chunk_sized_pipe_refused() {
    return std::nullopt;
}
#endif
