// What the system header does on POSIX systems alone: a pipe's size (Linux's F_SETPIPE_SZ), reads
// interrupted by signals, local sockets that keep each message's bounds, SIGPIPE, and the
// standard streams opened on the null device, under a limit on descriptors too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "helper.h"
#include "runner.h"
#include "standard_streams.h"
#include "system.h"

namespace {

#ifdef F_SETPIPE_SZ
// The client's pipe is the client's: the reader asks for a larger one once at most, at the first
// full read once the input has reached a mebibyte, where a full read takes as much as a new pipe
// holds, or more, and less than a chunk (a pipe that holds a chunk is large enough already).
// Each piece of the input is written once the reader has taken the last, so that each read takes
// exactly one piece; the pipe's size is read after each, and set back where the reader changed
// it, so that a second request shows too.
TEST(StandardInput, EnlargesTheClientsPipeOnceAtTheFirstFullReadPastAMebibyte) {
    if (const auto refused = chunk_sized_pipe_refused()) GTEST_SKIP() << *refused;
    struct Case {
        const char* name;
        std::size_t piece;
        int pipe_size; // as the client set it
        bool enlarged;
    };
    Pipe probe;
    const std::size_t new_pipe = as_a_new_pipe(probe);
    const int new_pipe_size = static_cast<int>(new_pipe);
    constexpr std::size_t chunk = Input::chunk_size;
    const Case cases[] = {
        {"full reads of a new pipe", new_pipe, new_pipe_size, true},
        {"reads a byte short of a new pipe", new_pipe - 1, new_pipe_size, false},
        {"full reads of a pipe twice as large", 2 * new_pipe, 2 * new_pipe_size, true},
        {"full reads of a pipe that holds a chunk", chunk, static_cast<int>(chunk), false},
    };
    const std::size_t mebibyte = std::size_t{1} << 20;
    const std::string data = counter_bytes(3 * mebibyte);
    for (const Case& c : cases) {
        Pipe pipe;
        ASSERT_EQ(fcntl(pipe.write_end, F_SETPIPE_SZ, c.pipe_size), c.pipe_size) << c.name;
        // A piece the pipe cannot take fails the test rather than hang it.
        make_nonblocking(pipe.write_end);
        std::size_t written = 0;
        const auto write_next = [&] {
            const std::size_t size = std::min(c.piece, data.size() - written);
            const ssize_t wrote = write(pipe.write_end, data.data() + written, size);
            EXPECT_EQ(wrote, static_cast<ssize_t>(size)) << c.name << ": " << std::strerror(errno);
            written += size;
            if (wrote != static_cast<ssize_t>(size) || written == data.size()) {
                pipe.close_write_end();
            }
        };
        std::vector<std::size_t> changed_after; // the bytes read when the pipe had changed
        write_next();
        const ReadOutcome received = read_everything(pipe.read_end, [&](const std::string& so_far) {
            if (so_far.size() < written) return; // more of this read to come
            const int size = fcntl(pipe.read_end, F_GETPIPE_SZ);
            if (size != c.pipe_size) {
                changed_after.push_back(so_far.size());
                EXPECT_GT(size, c.pipe_size) << c.name << ", after " << so_far.size() << " bytes";
                EXPECT_EQ(fcntl(pipe.read_end, F_SETPIPE_SZ, c.pipe_size), c.pipe_size) << c.name;
            }
            if (pipe.write_end >= 0) write_next();
        });
        std::vector<std::size_t> expected;
        if (c.enlarged) expected.push_back((mebibyte + c.piece - 1) / c.piece * c.piece);
        EXPECT_EQ(changed_after, expected) << c.name;
        EXPECT_EQ(received.error, 0) << c.name;
        EXPECT_EQ(first_difference(received.data, data), data.size()) << c.name;
    }
}

// Only a read that finds the pipe full, once the input has passed a mebibyte, asks for a larger
// pipe: a request shorter than the pipe costs no system call more, and an input under a
// mebibyte, which larger reads would cost more than they save, leaves the client's pipe as it
// was.
TEST(StandardInput, LeavesThePipeOfAnInputUnderAMebibyteAsItWas) {
    Pipe pipe;
    const int capacity = fcntl(pipe.read_end, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 1);
    const std::size_t mebibyte = std::size_t{1} << 20;
    for (const std::size_t size :
         {std::size_t{1}, Input::start_size + 1, std::size_t(capacity) - 1, mebibyte - 1}) {
        Pipe input;
        const std::string data = counter_bytes(size);
        [[maybe_unused]] const SigpipeIgnored sigpipe_ignored;
        // The pipe full before the reader starts, and the rest written as it reads.
        std::thread writer([&] {
            for (std::size_t at = 0; at < size;) {
                const ssize_t written = write(input.write_end, data.data() + at, size - at);
                ASSERT_GT(written, 0);
                at += static_cast<std::size_t>(written);
            }
            input.close_write_end();
        });
        const int first_read = static_cast<int>(std::min(size, std::size_t(capacity)));
        const auto deadline = std::chrono::steady_clock::now() + quiet_limit;
        for (int waiting = 0; waiting < first_read;) {
            if (ioctl(input.read_end, FIONREAD, &waiting) != 0 ||
                std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << size << " bytes: the pipe never filled";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const ReadOutcome received = read_everything(input.read_end);
        EXPECT_EQ(fcntl(input.read_end, F_GETPIPE_SZ), capacity) << size << " bytes";
        input.close_read_end();
        writer.join();
        EXPECT_EQ(received.error, 0) << size << " bytes";
        EXPECT_EQ(first_difference(received.data, data), size) << size << " bytes";
    }
}
#endif

void ignore_signal(int /*signal*/) {}

TEST(StandardInput, RetriesAReadInterruptedByASignal) {
    struct sigaction action {};
    action.sa_handler = ignore_signal; // no SA_RESTART: the read itself fails with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // Whatever mask the test started with: a blocked signal would never cut the read short.
    sigset_t interrupting;
    sigemptyset(&interrupting);
    sigaddset(&interrupting, SIGUSR1);
    sigset_t previous_mask;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &interrupting, &previous_mask), 0);
    Pipe pipe;
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(reader, SIGUSR1);
        }
        ASSERT_EQ(write(pipe.write_end, "data", 4), 4);
        pipe.close_write_end();
    });
    EXPECT_EQ(read_everything(pipe.read_end).data, "data");
    writer.join();
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
}

// A read takes one message of a datagram socket and drops what does not fit: each must arrive
// whole, whatever its size against the buffers', the first read's as well as the later ones'.
// The peer sends late, so that the first read also waits.
TEST(StandardInput, TakesEachDatagramWhole) {
    int types_tried = 0;
    for (const int type : {SOCK_SEQPACKET, SOCK_DGRAM}) {
        const char* const name = type == SOCK_DGRAM ? "datagram" : "sequenced-packet";
        for (const std::size_t size :
             {std::size_t{1}, Input::start_size, Input::start_size + 1, std::size_t{1024},
              std::size_t{4096}, std::size_t{100'000}}) {
            int ends[2];
            if (socketpair(AF_UNIX, type, 0, ends) != 0) {
                // macOS, for one, has no local sequenced-packet sockets.
                ASSERT_TRUE(errno == EPROTONOSUPPORT || errno == ESOCKTNOSUPPORT ||
                            errno == EPROTOTYPE || errno == EOPNOTSUPP)
                    << name << ": " << std::strerror(errno);
                break;
            }
            // Room for both messages in flight, where the default is smaller.
            const int room = 1 << 20;
            setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            const std::string message = counter_bytes(size);
            std::string sent;
            std::thread writer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (int i = 0; i < 2; ++i) {
                    const ssize_t written = send(ends[1], message.data(), size, 0);
                    if (written < 0 && errno == EMSGSIZE && size > macos_datagram_limit) break;
                    EXPECT_EQ(written, static_cast<ssize_t>(size)) << std::strerror(errno);
                    sent += message;
                }
                // Read as the end of input, as on a pipe.
                EXPECT_EQ(send(ends[1], "", 0, 0), 0);
            });
            const ReadOutcome received = read_everything(ends[0]);
            writer.join();
            close(ends[0]);
            close(ends[1]);
            EXPECT_EQ(received.error, 0);
            EXPECT_TRUE(received.data == sent) << name << " messages of " << size
                                               << " bytes: " << received.data.size() << " received";
            ++types_tried;
        }
    }
    if (types_tried == 0) {
        GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
    }
}

// In a child, since the set-up changes the process's own descriptors and signals: whether it
// exited with status 0. A child that hangs is killed, however slow the machine, and the test has
// failed.
bool passes_in_a_child(void (*body)(), const std::string& what) {
    const Outcome outcome =
        run_child({.name = what + " in a child of " +
                           testing::UnitTest::GetInstance()->current_test_info()->name(),
                   .in_child = [body] {
                       for (int fd = 3; fd < 1024; ++fd)
                           close(fd); // what the test runner left open
                       body();
                   }});
    EXPECT_FALSE(outcome.hung) << what;
    EXPECT_EQ(outcome.signal, 0) << what;
    EXPECT_EQ(outcome.status, 0) << what;
    return !outcome.hung && outcome.signal == 0 && outcome.status == 0;
}

bool is_null_device(int fd) {
    struct stat opened {};
    struct stat null_device {};
    return fstat(fd, &opened) == 0 && stat("/dev/null", &null_device) == 0 &&
           opened.st_rdev == null_device.st_rdev && S_ISCHR(opened.st_mode);
}

// The child starts with SIGPIPE at its default, as a client leaves it, so that only write_all
// itself can keep the child alive.
TEST(WriteAll, AWriteToAVanishedReaderFailsInsteadOfKilling) {
    passes_in_a_child(
        [] {
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int ends[2];
            if (pipe(ends) != 0) _exit(10);
            close(ends[0]);
            write_to(ends[1], "x"); // returns rather than loop or die
        },
        "a write to a pipe without reader");
}

// Every set of closed streams, the others each on a pipe of its own, which tells them apart from
// one another and from the null device. Those pipes are quiet, or have lost their other end: an
// open stream with a hang-up or error pending is open all the same.
TEST(OpenStandardStreams, OpensExactlyTheClosedStreamsOnTheNullDevice) {
    static int closed_set; // bit n: descriptor n is closed
    static bool hung_up;
    for (closed_set = 0; closed_set < 8; ++closed_set) {
        for (const bool others_hung_up : {false, true}) {
            hung_up = others_hung_up;
            const std::string which = std::string("closed:") + ((closed_set & 1) != 0 ? " 0" : "") +
                                      ((closed_set & 2) != 0 ? " 1" : "") +
                                      ((closed_set & 4) != 0 ? " 2" : "") +
                                      (hung_up ? ", the others hung up" : "");
            passes_in_a_child(
                [] {
                    struct stat before[3];
                    for (int fd = 0; fd < 3; ++fd) {
                        int ends[2];
                        if (pipe(ends) != 0) _exit(2);
                        const int end = ends[fd == 0 ? 0 : 1];
                        if (dup2(end, fd) != fd || close(end) != 0 || fstat(fd, &before[fd]) != 0)
                            _exit(3);
                        if (hung_up) close(ends[fd == 0 ? 1 : 0]);
                    }
                    for (int fd = 0; fd < 3; ++fd) {
                        if (((closed_set >> fd) & 1) != 0) close(fd);
                    }
                    constexpr int watched = 64;
                    bool open_before[watched];
                    for (int fd = 0; fd < watched; ++fd)
                        open_before[fd] = fcntl(fd, F_GETFD) >= 0;

                    open_standard_streams();

                    for (int fd = 0; fd < 3; ++fd) {
                        struct stat now {};
                        if (((closed_set >> fd) & 1) != 0) {
                            // Reads as empty and swallows what is written, whichever stream it is.
                            char byte = 0;
                            if (!is_null_device(fd) || read(fd, &byte, 1) != 0 ||
                                write(fd, "x", 1) != 1)
                                _exit(10 + fd);
                        } else if (fstat(fd, &now) != 0 || now.st_dev != before[fd].st_dev ||
                                   now.st_ino != before[fd].st_ino) {
                            _exit(20 + fd); // an open stream replaced
                        }
                    }
                    for (int fd = 3; fd < watched; ++fd) {
                        if ((fcntl(fd, F_GETFD) >= 0) != open_before[fd]) _exit(30); // a spare left
                    }
                },
                which);
        }
    }
}

// A parent may allow fewer descriptors than the three streams; those it allows are opened all the
// same.
TEST(OpenStandardStreams, OpensAClosedInputUnderALimitOfOneDescriptor) {
    passes_in_a_child(
        [] {
            const rlimit one{1, 1};
            if (setrlimit(RLIMIT_NOFILE, &one) != 0) _exit(2);
            close(STDIN_FILENO);
            open_standard_streams();
            if (!is_null_device(STDIN_FILENO)) _exit(10);
        },
        "a closed input under a limit of one descriptor");
}

} // namespace
