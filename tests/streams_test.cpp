#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <thread>
#include <vector>

#include "child_process.h"
#include "system.h"

namespace {

#ifdef _WIN32
// On Windows the streams are the standard handles alone: the end a test reads or writes becomes
// the process's standard input or output (for_reading, for_writing).
using End = HANDLE;
constexpr End no_end = nullptr;

void close_end(End end) {
    CloseHandle(end);
}

// What a write of a POSIX pipe would give: the bytes written, or -1.
long long write_some(End end, const char* data, std::size_t size) {
    DWORD written = 0;
    if (WriteFile(end, data, static_cast<DWORD>(size), &written, nullptr) == 0) return -1;
    return written;
}

// The counterpart of O_NONBLOCK: a pipe in PIPE_NOWAIT mode.
void set_nonblocking(End end) {
    DWORD mode = PIPE_NOWAIT;
    check(SetNamedPipeHandleState(end, &mode, nullptr, nullptr) != 0, "PIPE_NOWAIT");
}

// The standard stream that the system's code reads or writes, made `end`: its number.
int standard(DWORD name, int fd, End end) {
    check(SetStdHandle(name, end) != 0, "SetStdHandle");
    open_standard_streams();
    return fd;
}
int for_reading(End end) {
    return standard(STD_INPUT_HANDLE, 0, end);
}
int for_writing(End end) {
    return standard(STD_OUTPUT_HANDLE, 1, end);
}
#else
using End = int;
constexpr End no_end = -1;

void close_end(End end) {
    close(end);
}

long long write_some(End end, const char* data, std::size_t size) {
    return write(end, data, size);
}

int for_reading(End end) {
    return end;
}
int for_writing(End end) {
    return end;
}
#endif

// Makes `fd` the process's descriptor `standard` for as long as it lives, as the system's code
// reads and writes the standard streams alone; on Windows `fd` is that stream already.
class AsStandard {
  public:
#ifdef _WIN32
    AsStandard(int /*fd*/, int /*standard*/) {}
#else
    AsStandard(int fd, int standard) : standard_(standard) {
        if (fd == standard) return;
        saved_ = dup(standard);
        check(dup2(fd, standard) == standard, "dup2");
    }
    ~AsStandard() {
        if (saved_ < 0) return;
        dup2(saved_, standard_);
        close(saved_);
    }

  private:
    int standard_;
    int saved_ = -1;
#endif
  public:
    AsStandard(const AsStandard&) = delete;
    AsStandard& operator=(const AsStandard&) = delete;
};

// Writes all of `bytes` to `fd`, as the system's code writes standard output.
void write_to(int fd, std::string_view bytes) {
    const AsStandard output(fd, 1);
    write_all(Stream::output, bytes);
}

struct Pipe {
    End read_end = no_end;
    End write_end = no_end;
    Pipe() {
#ifdef _WIN32
        EXPECT_NE(CreatePipe(&read_end, &write_end, nullptr, 0), 0) << GetLastError();
#else
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
#endif
    }
    ~Pipe() {
        if (read_end != no_end) close_end(read_end);
        if (write_end != no_end) close_end(write_end);
    }
    void close_write_end() {
        close_end(write_end);
        write_end = no_end;
    }
    void close_read_end() {
        close_end(read_end);
        read_end = no_end;
    }
};

// A writer to a reader that stops early sees its next write fail, rather than block for ever or
// end the process (Windows has no SIGPIPE).
class SigpipeIgnored {
#ifndef _WIN32
    void (*previous_)(int) = signal(SIGPIPE, SIG_IGN);

  public:
    SigpipeIgnored() = default;
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
    ~SigpipeIgnored() {
        signal(SIGPIPE, previous_);
    }
#endif
};

// Successive 32-bit counters: no stretch of it repeats an earlier one, so a write that starts over
// or a read that loses or doubles a piece shows in the bytes.
std::string counter_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i / 4 >> i % 4 * 8);
    return bytes;
}

// Where `received` first parts from `sent`: sent.size() when they are the same.
std::size_t first_difference(const std::string& received, const std::string& sent) {
    const auto where = std::mismatch(received.begin(), received.end(), sent.begin(), sent.end());
    return static_cast<std::size_t>(where.first - received.begin());
}

// Everything read from `fd`, with the error that ended it, if any.
struct ReadOutcome {
    std::string data;
    int error = 0;
};

// A read that hangs ends the test run after quiet_limit without a byte, naming the test, rather
// than at the suite's time limit; a slow machine still makes progress. `after_each_piece` sees what
// has been read so far, after each piece the reader hands on.
ReadOutcome read_everything(int fd,
                            const std::function<void(const std::string&)>& after_each_piece = {}) {
    ReadOutcome outcome;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t bytes = 0; // pieces of none, over and over, are no progress
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        for (std::size_t seen = bytes; !finished; seen = bytes) {
            if (!changed.wait_for(lock, quiet_limit, [&] { return finished || bytes != seen; })) {
                const testing::TestInfo* test =
                    testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "%s.%s: reading the input hung, no byte for %lld s\n",
                             test->test_suite_name(), test->name(),
                             static_cast<long long>(quiet_limit.count()));
                std::_Exit(1);
            }
        }
    });
    int error = 0;
    {
        const AsStandard input_from(fd, 0);
        Input input;
        for (std::string_view piece = input.next(); !piece.empty(); piece = input.next()) {
            outcome.data.append(piece);
            if (after_each_piece) after_each_piece(outcome.data);
            const std::lock_guard lock(mutex);
            bytes += piece.size();
            changed.notify_one();
        }
        error = input.error();
    }
    {
        const std::lock_guard lock(mutex);
        finished = true;
        changed.notify_one();
    }
    watchdog.join();
    outcome.error = error;
    return outcome;
}

TEST(StandardInput, WaitsOnANonBlockingDescriptorForLateData) {
    Pipe pipe;
    set_nonblocking(pipe.read_end);
    const int input = for_reading(pipe.read_end);
    std::thread writer([&] {
        for (const char* piece : {"late", " and ", "later"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_GT(write_some(pipe.write_end, piece, std::strlen(piece)), 0);
        }
        pipe.close_write_end();
    });
    EXPECT_EQ(read_everything(input).data, "late and later");
    writer.join();
}

// The pipe is empty when the reader starts, and full most of the time after: it meets EAGAIN and
// short reads alike.
TEST(StandardInput, ReadsExactlyWhatAWriterFillingANonBlockingPipeSends) {
    Pipe pipe;
    set_nonblocking(pipe.read_end);
    const int input = for_reading(pipe.read_end);
    const std::string data = counter_bytes(std::size_t{8} << 20);
    [[maybe_unused]] const SigpipeIgnored sigpipe_ignored;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Pieces of many sizes, each written whole by the blocking write end.
        for (std::size_t at = 0, piece = 1; at < data.size();
             at += piece, piece = piece * 7 % 100003) {
            piece = std::min(piece, data.size() - at);
            ASSERT_EQ(write_some(pipe.write_end, data.data() + at, piece),
                      static_cast<long long>(piece));
        }
        pipe.close_write_end();
    });
    const ReadOutcome received = read_everything(input);
    pipe.close_read_end();
    writer.join();
    EXPECT_EQ(received.error, 0);
    EXPECT_EQ(first_difference(received.data, data), data.size());
}

#ifdef F_SETPIPE_SZ
constexpr int default_pipe_size = 64 * 1024;  // what Linux gives a new pipe
constexpr int chunk_size = Input::chunk_size; // what the reader's later reads take at most

// Why this user may not have a pipe that holds a chunk, if it may not: an unprivileged user over
// its pipe quota or asking past the system's limit is refused, and the reader then reads through
// the pipe it has.
std::optional<std::string> chunk_sized_pipe_refused() {
    Pipe probe;
    if (fcntl(probe.read_end, F_SETPIPE_SZ, chunk_size) >= 0) return std::nullopt;
    EXPECT_EQ(errno, EPERM) << std::strerror(errno);
    return "the system refuses this user a pipe of " + std::to_string(chunk_size) +
           " bytes (/proc/sys/fs/pipe-user-pages-soft, -hard, pipe-max-size)";
}
#endif

// A writer that keeps the pipe full: once the input has passed a mebibyte, the reader enlarges the
// pipe under it, and the rest of the input must still arrive whole and in order.
TEST(StandardInput, ReadsALargeInputThroughAPipeWholeAndEnlargesThePipe) {
    Pipe pipe;
#ifdef F_SETPIPE_SZ
    if (const auto refused = chunk_sized_pipe_refused()) GTEST_SKIP() << *refused;
    // As a new pipe starts, whatever this user's other pipes have left it.
    ASSERT_EQ(fcntl(pipe.read_end, F_SETPIPE_SZ, default_pipe_size), default_pipe_size);
    const int capacity = default_pipe_size;
#elif defined(_WIN32)
    // A Windows pipe's write waits for its reader once the pipe is full, so none is full yet.
    const int capacity = 0;
#else
    const int capacity = 64 * 1024; // what macOS starts a pipe with
#endif
    const int input = for_reading(pipe.read_end);
    const std::string data = counter_bytes(std::size_t{8} << 20);
    // Full before the reader starts: a pipe takes a write of what it holds without blocking.
    if (capacity > 0) {
        ASSERT_EQ(write_some(pipe.write_end, data.data(), capacity), capacity);
    }
    [[maybe_unused]] const SigpipeIgnored sigpipe_ignored;
    std::thread writer([&] {
        for (std::size_t at = capacity; at < data.size();) {
            const long long written =
                write_some(pipe.write_end, data.data() + at, data.size() - at);
            ASSERT_GT(written, 0);
            at += static_cast<std::size_t>(written);
        }
        pipe.close_write_end();
    });
    const ReadOutcome received = read_everything(input);
#ifdef F_SETPIPE_SZ
    EXPECT_GT(fcntl(pipe.read_end, F_GETPIPE_SZ), capacity);
#endif
    pipe.close_read_end();
    writer.join();
    EXPECT_EQ(received.error, 0);
    EXPECT_EQ(first_difference(received.data, data), data.size());
}

#if defined(F_SETPIPE_SZ) || defined(_WIN32)
// The client's pipe is the client's: the reader asks for a larger one once at most, at the first
// full read once the input has reached a mebibyte, where a full read takes as much as a new pipe
// holds, or more, and less than a chunk (a pipe that holds a chunk is large enough already).
// Each piece of the input is written once the reader has taken the last, so that each read takes
// exactly one piece; the pipe's size is read after each, and set back where the reader changed
// it, so that a second request shows too.
TEST(StandardInput, EnlargesTheClientsPipeOnceAtTheFirstFullReadPastAMebibyte) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows pipe keeps the size it was made with: it has no F_SETPIPE_SZ";
#else
    if (const auto refused = chunk_sized_pipe_refused()) GTEST_SKIP() << *refused;
    struct Case {
        const char* name;
        std::size_t piece;
        int pipe_size; // as the client set it
        bool enlarged;
    };
    const std::size_t new_pipe = default_pipe_size;
    const Case cases[] = {
        {"full reads of a new pipe", new_pipe, default_pipe_size, true},
        {"reads a byte short of a new pipe", new_pipe - 1, default_pipe_size, false},
        {"full reads of a pipe twice as large", 2 * new_pipe, 2 * default_pipe_size, true},
        {"full reads of a pipe that holds a chunk", chunk_size, chunk_size, false},
    };
    const std::size_t mebibyte = std::size_t{1} << 20;
    const std::string data = counter_bytes(3 * mebibyte);
    for (const Case& c : cases) {
        Pipe pipe;
        ASSERT_EQ(fcntl(pipe.write_end, F_SETPIPE_SZ, c.pipe_size), c.pipe_size) << c.name;
        // A piece the pipe cannot take fails the test rather than hang it.
        set_nonblocking(pipe.write_end);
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
#endif
}
#endif

#if defined(F_GETPIPE_SZ) || defined(_WIN32)
// Only a read that finds the pipe full, once the input has passed a mebibyte, asks for a larger
// pipe: a request shorter than the pipe costs no system call more, and an input under a
// mebibyte, which larger reads would cost more than they save, leaves the client's pipe as it
// was.
TEST(StandardInput, LeavesThePipeOfAnInputUnderAMebibyteAsItWas) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows pipe keeps the size it was made with: it has no F_SETPIPE_SZ";
#else
    Pipe pipe;
    const int capacity = fcntl(pipe.read_end, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 1);
    const std::size_t mebibyte = std::size_t{1} << 20;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{257}, std::size_t(capacity) - 1, mebibyte - 1}) {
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
#endif
}
#endif

#ifndef _WIN32
void ignore_signal(int /*signal*/) {}
#endif

TEST(StandardInput, RetriesAReadInterruptedByASignal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals to interrupt a read";
#else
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
#endif
}

#ifdef _WIN32
// A handle not open for reading, and a folder, as Windows fails their reads.
constexpr int not_open_for_reading = ERROR_ACCESS_DENIED;
constexpr int is_a_directory = ERROR_INVALID_FUNCTION;

End opened_directory() {
    wchar_t folder[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    return CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
#else
constexpr int not_open_for_reading = EBADF;
constexpr int is_a_directory = EISDIR;

End opened_directory() {
    return open("/", O_RDONLY);
}
#endif

TEST(StandardInput, ReportsOtherErrors) {
    Pipe pipe;
    EXPECT_EQ(read_everything(for_reading(pipe.write_end)).error, not_open_for_reading);
    const End directory = opened_directory();
#ifdef _WIN32
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << GetLastError();
#else
    ASSERT_GE(directory, 0);
#endif
    EXPECT_EQ(read_everything(for_reading(directory)).error, is_a_directory);
    close_end(directory);
}

#ifdef _WIN32
// A file opened for overlapped input keeps no position: each read says where, in two halves, so a
// file past 4 GiB shows a high half lost. Sparse, so that it costs no disk; its first and last
// pages differ from each other and from the zeros between, so that a read that starts over or
// skips shows, and the file is cut short once more than it holds has come, so that a reader that
// starts over ends.
TEST(StandardInput, ReadsAFileOpenedForOverlappedInputPastFourGibibytes) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(GetTempFileNameW(folder, L"chl", 0, path), 0U);
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE writing = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD returned = 0;
    if (DeviceIoControl(writing, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) ==
        0) {
        const DWORD error = GetLastError();
        CloseHandle(writing);
        GTEST_SKIP() << "the temporary folder's file system has no sparse files (error " << error
                     << ")";
    }
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t size = (std::uint64_t{4} << 30) + page;
    const std::string pages = counter_bytes(2 * page);
    const std::string head = pages.substr(0, page);
    const std::string tail = pages.substr(page);
    const auto write_at = [&](std::uint64_t at, const std::string& bytes) {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(at);
        DWORD written = 0;
        return SetFilePointerEx(writing, position, nullptr, FILE_BEGIN) != 0 &&
               WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) != 0 &&
               written == bytes.size();
    };
    ASSERT_TRUE(write_at(0, head) && write_at(size - page, tail)) << GetLastError();
    const HANDLE file = CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();

    std::uint64_t received = 0;
    std::optional<std::uint64_t> first_difference;
    const std::string zeros(std::size_t{1} << 20, '\0');
    auto take = [&](const char* data, std::size_t got) {
        for (std::size_t i = 0; i < got && !first_difference;) {
            const std::uint64_t at = received + i;
            if (at >= page && at < size - page) {
                const std::size_t run = static_cast<std::size_t>(
                    std::min<std::uint64_t>({got - i, size - page - at, zeros.size()}));
                if (std::memcmp(data + i, zeros.data(), run) != 0) first_difference = at;
                i += run;
            } else {
                const char expected = at < page   ? head[at]
                                      : at < size ? tail[at - (size - page)]
                                                  : 0;
                if (at >= size || data[i] != expected) first_difference = at;
                ++i;
            }
        }
        received += got;
        if (received > size) {
            ASSERT_TRUE(write_at(0, "") && SetEndOfFile(writing) != 0) << GetLastError();
        }
    };
    for_reading(file);
    Input input;
    for (std::string_view piece = input.next(); !piece.empty(); piece = input.next())
        take(piece.data(), piece.size());
    EXPECT_EQ(input.error(), 0);
    EXPECT_EQ(received, size);
    EXPECT_FALSE(first_difference) << "the first byte read wrong is at " << *first_difference;
    CloseHandle(file);
    CloseHandle(writing);
}
#endif

// A read takes one message of a datagram socket and drops what does not fit: each must arrive
// whole, whatever its size against the buffers', the first read's as well as the later ones'.
// The peer sends late, so that the first read also waits.
TEST(StandardInput, TakesEachDatagramWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
#else
    // macOS's default limit on a local datagram, past which a send is refused.
    constexpr std::size_t smallest_limit = 2048;
    int types_tried = 0;
    for (const int type : {SOCK_SEQPACKET, SOCK_DGRAM}) {
        const char* const name = type == SOCK_DGRAM ? "datagram" : "sequenced-packet";
        for (const std::size_t size : {1, 256, 257, 1024, 4096, 100'000}) {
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
                    if (written < 0 && errno == EMSGSIZE && size > smallest_limit) break;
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
#endif
}

// A write goes on where the last one stopped. The pipe takes a part at a time: from the start, or
// from the first write, which finds room for one byte only after 65535 (on Linux, where a pipe
// holds 16 pages and the write's odd byte goes into the last one).
TEST(WriteAll, CompletesOnANonBlockingPipeSmallerThanTheData) {
    struct Case {
        std::size_t already_there;
        std::size_t size;
    };
    for (const auto& [already_there, size] : {Case{0, 1}, Case{0, (std::size_t{4} << 20) + 1},
                                              Case{65535, (std::size_t{4} << 20) + 1}}) {
        Pipe pipe;
        set_nonblocking(pipe.write_end);
        const int input = for_reading(pipe.read_end);
        const int output = for_writing(pipe.write_end);
        const std::string before(already_there, '-');
        const std::string data = counter_bytes(size);
        std::string received;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            received = read_everything(input).data;
            // A reader that stopped early fails the writes left, rather than leave them waiting.
            pipe.close_read_end();
        });
        write_to(output, before);
        write_to(output, data);
        pipe.close_write_end();
        reader.join();
        EXPECT_EQ(first_difference(received, before + data), before.size() + data.size())
            << size << " bytes after " << already_there;
    }
}

#ifdef _WIN32
// Runs `body`, which must end within quiet_limit: one that hangs ends the test run, naming the
// test, rather than at the suite's time limit.
void ends_within_quiet_limit(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> ended = task.get_future();
    std::thread runner(std::move(task));
    if (ended.wait_for(quiet_limit) != std::future_status::ready) {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s: hung for %lld s\n", test->test_suite_name(), test->name(),
                     static_cast<long long>(quiet_limit.count()));
        std::_Exit(1);
    }
    runner.join();
}
#else
// In a child, since the set-up changes the process's own descriptors and signals. Its status,
// or none when it hung: it is then killed, however slow the machine, and the test has failed.
std::optional<int> child_status(void (*body)()) {
    const ChildOutcome outcome =
        run_child({.name = std::string("the child of ") +
                           testing::UnitTest::GetInstance()->current_test_info()->name(),
                   .in_child = [body] {
                       for (int fd = 3; fd < 1024; ++fd)
                           close(fd); // what the test runner left open
                       body();
                   }});
    if (outcome.hung) return std::nullopt;
    return outcome.status;
}

bool is_null_device(int fd) {
    struct stat opened {};
    struct stat null_device {};
    return fstat(fd, &opened) == 0 && stat("/dev/null", &null_device) == 0 &&
           opened.st_rdev == null_device.st_rdev && S_ISCHR(opened.st_mode);
}
#endif

// The child starts with SIGPIPE at its default, as a client leaves it, so that only write_all
// itself can keep the child alive.
TEST(WriteAll, AWriteToAVanishedReaderFailsInsteadOfKilling) {
#ifdef _WIN32
    // Windows fails the write (ERROR_NO_DATA), and write_all must return rather than retry it.
    Pipe pipe;
    pipe.close_read_end();
    const int output = for_writing(pipe.write_end);
    ends_within_quiet_limit([output] { write_to(output, "x"); });
#else
    const std::optional<int> child = child_status([] {
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int ends[2];
        if (pipe(ends) != 0) _exit(10);
        close(ends[0]);
        write_to(ends[1], "x"); // returns rather than loop or die
    });
    ASSERT_TRUE(child);
    const int status = *child;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

// Every set of closed streams, the others each on a pipe of its own, which tells them apart from
// one another and from the null device. Those pipes are quiet, or have lost their other end: an
// open stream with a hang-up or error pending is open all the same.
TEST(OpenStandardStreams, OpensExactlyTheClosedStreamsOnTheNullDevice) {
#ifdef _WIN32
    // On Windows a stream is missing as a handle of NULL or INVALID_HANDLE_VALUE: a missing input
    // reads as empty, a missing output takes what is written, and each present stream stays the
    // pipe it was.
    constexpr DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const auto everything_in = [](End read_end) {
        std::string bytes;
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
            bytes.append(buffer, got);
        return bytes;
    };
    for (int missing_set = 0; missing_set < 8; ++missing_set) {
        for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
            const std::string which =
                std::string("missing:") + ((missing_set & 1) != 0 ? " 0" : "") +
                ((missing_set & 2) != 0 ? " 1" : "") + ((missing_set & 4) != 0 ? " 2" : "") +
                (missing == nullptr ? ", as NULL" : ", as invalid");
            Pipe pipes[3];
            for (int fd = 0; fd < 3; ++fd) {
                const End end = fd == 0 ? pipes[fd].read_end : pipes[fd].write_end;
                ASSERT_NE(SetStdHandle(names[fd], (missing_set >> fd & 1) != 0 ? missing : end), 0);
            }
            open_standard_streams();
            ASSERT_EQ(write_some(pipes[0].write_end, "in", 2), 2);
            pipes[0].close_write_end();
            write_all(Stream::output, "out");
            write_all(Stream::error, "err");
            pipes[1].close_write_end();
            pipes[2].close_write_end();
            const ReadOutcome input = read_everything(0);
            EXPECT_EQ(input.error, 0) << which;
            EXPECT_EQ(input.data, (missing_set & 1) != 0 ? "" : "in") << which;
            EXPECT_EQ(everything_in(pipes[1].read_end), (missing_set & 2) != 0 ? "" : "out")
                << which;
            EXPECT_EQ(everything_in(pipes[2].read_end), (missing_set & 4) != 0 ? "" : "err")
                << which;
        }
    }
#else
    static int closed_set; // bit n: descriptor n is closed
    static bool hung_up;
    for (closed_set = 0; closed_set < 8; ++closed_set) {
        for (const bool others_hung_up : {false, true}) {
            hung_up = others_hung_up;
            const std::optional<int> child = child_status([] {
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
                    if ((closed_set >> fd & 1) != 0) close(fd);
                }
                constexpr int watched = 64;
                bool open_before[watched];
                for (int fd = 0; fd < watched; ++fd)
                    open_before[fd] = fcntl(fd, F_GETFD) >= 0;

                open_standard_streams();

                for (int fd = 0; fd < 3; ++fd) {
                    struct stat now {};
                    if ((closed_set >> fd & 1) != 0) {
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
            });
            const std::string which = std::string("closed:") + ((closed_set & 1) != 0 ? " 0" : "") +
                                      ((closed_set & 2) != 0 ? " 1" : "") +
                                      ((closed_set & 4) != 0 ? " 2" : "") +
                                      (hung_up ? ", the others hung up" : "");
            ASSERT_TRUE(child) << which;
            const int status = *child;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << which << "; status " << status;
        }
    }
#endif
}

// A parent may allow fewer descriptors than the three streams; those it allows are opened all the
// same.
TEST(OpenStandardStreams, OpensAClosedInputUnderALimitOfOneDescriptor) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows sets a process no limit on its handles (RLIMIT_NOFILE)";
#else
    const std::optional<int> child = child_status([] {
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NOFILE, &one) != 0) _exit(2);
        close(STDIN_FILENO);
        open_standard_streams();
        if (!is_null_device(STDIN_FILENO)) _exit(10);
    });
    ASSERT_TRUE(child);
    const int status = *child;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

} // namespace
