#include "child_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> last_sign_of_life{0};

// The test that has seen a child hang: it has failed, and its later runs would each only wait
// out the limit again, so they are not started.
const testing::TestInfo* test_with_a_hang = nullptr;

std::chrono::microseconds microseconds(const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

} // namespace

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_nonblocking(int fd) {
    check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

void note_sign_of_life() {
    last_sign_of_life = Clock::now().time_since_epoch().count();
}

ChildOutcome run_child(const ChildRun& run) {
    ChildOutcome outcome;
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    pollfd streams[2] = {{run.output, POLLIN, 0}, {run.error, POLLIN, 0}};
    if (test != nullptr && test == test_with_a_hang) {
        for (const pollfd& stream : streams) {
            if (stream.fd >= 0) close(stream.fd);
        }
        for (const int fd : run.child_ends)
            close(fd);
        outcome.hung = true;
        return outcome;
    }
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // A group of its own, so that a hung run is killed whole, with any child it started.
        setpgid(0, 0);
        run.in_child();
        _exit(0);
    }
    setpgid(pid, pid); // as the child does, whichever of the two runs first
    for (const int fd : run.child_ends)
        close(fd);
    std::thread feeder;
    if (run.feed) feeder = std::thread([&run, pid] { run.feed(pid); });

    // Until the child has exited, or has shown no sign of life for the quiet limit. Outputs not
    // captured give no end of stream to wait for, so the exit is polled for too.
    rusage usage{};
    bool exited = false;
    auto last_output = Clock::now();
    std::string* sinks[2] = {&outcome.output, &outcome.error};
    for (;;) {
        const bool capturing = streams[0].fd >= 0 || streams[1].fd >= 0;
        if (!capturing) {
            const pid_t ended = wait4(pid, &outcome.status, WNOHANG, &usage);
            check(ended >= 0 || errno == EINTR, "wait4");
            if (ended == pid) {
                exited = true;
                break;
            }
        }
        const auto last_sign =
            std::max(last_output, Clock::time_point(Clock::duration(last_sign_of_life)));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            last_sign + quiet_limit - Clock::now());
        if (left.count() <= 0) {
            outcome.hung = true;
            kill(-pid, SIGKILL);
            ADD_FAILURE() << run.name << ": hung, no sign of life for " << quiet_limit.count()
                          << " s; killed";
            test_with_a_hang = test;
            break;
        }
        // Awake often enough to see input taken, or the exit.
        const int wait = static_cast<int>(std::min<long long>(left.count(), capturing ? 100 : 1));
        if (poll(streams, 2, wait) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                last_output = Clock::now();
            } else if (n == 0 || errno != EINTR) {
                close(streams[i].fd);
                streams[i].fd = -1;
            }
        }
    }
    while (!exited && wait4(pid, &outcome.status, 0, &usage) < 0)
        check(errno == EINTR, "wait4");
    if (feeder.joinable()) feeder.join();
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) close(stream.fd);
    }
    outcome.cpu_time = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    return outcome;
}

std::vector<std::string> messages_waiting(int fd) {
    std::vector<std::string> messages;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            break;
        }
        // A sequenced-packet socket ends so; a datagram socket has no end of stream, and an empty
        // datagram is a message.
        int type = 0;
        socklen_t length = sizeof type;
        check(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0, "getsockopt");
        if (got == 0 && type != SOCK_DGRAM) break;
        messages.emplace_back(buffer, static_cast<std::size_t>(got));
    }
    return messages;
}
