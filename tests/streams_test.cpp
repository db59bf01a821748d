#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "streams.h"

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    void close_write_end() {
        close(write_end);
        write_end = -1;
    }
};

void set_nonblocking(int fd) {
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

std::string read_everything(int fd) {
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = read_some(fd, buffer, sizeof buffer)) != 0;) {
        EXPECT_GT(got, 0) << "error " << -got;
        if (got < 0) break;
        all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
}

TEST(ReadSome, WaitsOnANonBlockingDescriptorForLateData) {
    Pipe pipe;
    set_nonblocking(pipe.read_end);
    std::thread writer([&] {
        for (const char* piece : {"late", " and ", "later"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_GT(write(pipe.write_end, piece, std::strlen(piece)), 0);
        }
        pipe.close_write_end();
    });
    EXPECT_EQ(read_everything(pipe.read_end), "late and later");
    writer.join();
}

void ignore_signal(int) {}

TEST(ReadSome, RetriesAReadInterruptedByASignal) {
    struct sigaction action {};
    action.sa_handler = ignore_signal; // no SA_RESTART: the read itself fails with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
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
    EXPECT_EQ(read_everything(pipe.read_end), "data");
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(ReadSome, ReportsOtherErrors) {
    Pipe pipe;
    char buffer[16];
    EXPECT_EQ(read_some(pipe.write_end, buffer, sizeof buffer), -EBADF);
    const int directory = open("/", O_RDONLY);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(read_some(directory, buffer, sizeof buffer), -EISDIR);
    close(directory);
}

TEST(WriteFully, CompletesOnANonBlockingPipeSmallerThanTheData) {
    Pipe pipe;
    set_nonblocking(pipe.write_end);
    const std::string data(4 << 20, 'x');
    std::string received;
    std::thread reader([&] { received = read_everything(pipe.read_end); });
    write_fully(pipe.write_end, data.data(), data.size());
    pipe.close_write_end();
    reader.join();
    EXPECT_EQ(received, data);
}

// In a child, since the set-up changes the process's own descriptors and signals.
int child_status(void (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 1024; ++fd)
            close(fd); // whatever the test runner left open
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool is_null_device(int fd) {
    struct stat opened {};
    struct stat null_device {};
    return fstat(fd, &opened) == 0 && stat("/dev/null", &null_device) == 0 &&
           opened.st_rdev == null_device.st_rdev && S_ISCHR(opened.st_mode);
}

TEST(PrepareStandardStreams, OpensEachClosedStreamOnTheNullDevice) {
    static int closed;
    for (closed = 0; closed < 3; ++closed) {
        const int status = child_status([] {
            close(closed);
            prepare_standard_streams();
            for (int fd = 0; fd < 3; ++fd) {
                if (fcntl(fd, F_GETFD) < 0) _exit(10 + fd); // still closed
            }
            if (!is_null_device(closed)) _exit(20);
            if (fcntl(3, F_GETFD) >= 0) _exit(30); // a spare descriptor left open
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "descriptor " << closed << ": status " << status;
    }
    const int status = child_status([] {
        close(0);
        close(1);
        close(2);
        prepare_standard_streams();
        for (int fd = 0; fd < 3; ++fd) {
            if (!is_null_device(fd)) _exit(10 + fd);
        }
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(PrepareStandardStreams, AWriteToAVanishedReaderFailsInsteadOfKilling) {
    const int status = child_status([] {
        prepare_standard_streams();
        int ends[2];
        if (pipe(ends) != 0) _exit(10);
        close(ends[0]);
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) _exit(11);
        write_fully(ends[1], "x", 1); // returns rather than loop
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
