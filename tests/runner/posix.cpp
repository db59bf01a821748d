// The runner on POSIX systems: a child forked into a process group of its own, its outputs read
// through poll, and the helper started with the streams, signals and limits a client gives it.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "helper.h"
#include "internal.h"
#include "runner.h"

namespace {

std::chrono::microseconds microseconds(const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

void close_all(const std::vector<int>& fds) {
    for (const int fd : fds) {
        if (fd >= 0) close(fd);
    }
}

// In the child: makes `target` descriptor `fd`, or closes `fd`.
void place(int target, int fd) {
    if (target == closed_stream) {
        close(fd);
    } else if (target != fd) {
        dup2(target, fd);
    }
}

// In the child: a client starts the helper with default signal dispositions and nothing blocked,
// whatever this test process has set for itself (it ignores SIGPIPE, for one).
void reset_signals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &default_action, nullptr); // fails harmlessly for SIGKILL and SIGSTOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child: lowers the soft limit of `resource`, or ends with limit_refused.
void limit(int resource, rlim_t value) {
    rlimit current{};
    if (getrlimit(resource, &current) != 0) _exit(limit_refused);
    current.rlim_cur = value;
    if (setrlimit(resource, &current) != 0) _exit(limit_refused);
}

// What the peak memory launcher reported in the file `path`, into `outcome`.
void read_memory_report(const std::string& path, Outcome& outcome) {
    std::ifstream report(path);
    std::string peak;
    check(static_cast<bool>(report >> peak), "peak memory report");
    if (peak != "unknown") {
        outcome.peak_memory_kib = std::stol(peak);
        return;
    }
    std::getline(report >> std::ws, outcome.memory_unknown_because);
    outcome.memory_unknown_because +=
        "; reading it needs Linux's exit stop of a traced process and /proc, which macOS lacks, "
        "qemu-user does not emulate, and a tracer of the tests or a system-call filter refuses";
}

} // namespace

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_nonblocking(int fd) {
    check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

int close_on_exec(int fd) {
    check(fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0, "close-on-exec");
    return fd;
}

bool make_pipe(int ends[2]) {
    if (pipe(ends) != 0) return false;
    close_on_exec(ends[0]);
    close_on_exec(ends[1]);
    return true;
}

Outcome run_child(const ChildRun& run) {
    Outcome outcome;
    pollfd streams[2] = {{run.output, POLLIN, 0}, {run.error, POLLIN, 0}};
    if (hang_seen_in_this_test()) {
        close_all({run.output, run.error});
        close_all(run.child_ends);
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
    close_all(run.child_ends);
    std::thread feeder;
    if (run.feed) feeder = std::thread([&run, pid] { run.feed(pid); });

    // Until the outputs have ended and the child has exited. Outputs not captured give no end of
    // stream to wait for, so the exit is polled for too.
    int status = 0;
    rusage usage{};
    bool exited = false;
    std::string* sinks[2] = {&outcome.output, &outcome.error};
    const auto wait_for_end = [&](std::chrono::milliseconds at_most) {
        const bool capturing = streams[0].fd >= 0 || streams[1].fd >= 0;
        if (!capturing) {
            const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
            check(ended >= 0 || errno == EINTR, "wait4");
            if (ended == pid) {
                exited = true;
                return true;
            }
            at_most = std::min(at_most, std::chrono::milliseconds(1));
        }
        if (poll(streams, 2, static_cast<int>(at_most.count())) < 0) {
            check(errno == EINTR, "poll");
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                note_sign_of_life();
            } else if (n == 0 || errno != EINTR) {
                close(streams[i].fd);
                streams[i].fd = -1;
            }
        }
        return false;
    };
    outcome.hung = watch_child(run.name, wait_for_end, [pid] { kill(-pid, SIGKILL); });
    while (!exited && wait4(pid, &status, 0, &usage) < 0)
        check(errno == EINTR, "wait4");
    if (feeder.joinable()) feeder.join();
    close_all({streams[0].fd, streams[1].fd});
    if (!outcome.hung && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (!outcome.hung && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.cpu_time = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    return outcome;
}

Outcome run_helper(const HelperRun& run) {
    std::signal(SIGPIPE, SIG_IGN);
    int input_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if (!run.input_fd) check(make_pipe(input_pipe), "pipe");
    if (!run.output_fd) check(make_pipe(output_pipe), "pipe");
    if (!run.error_fd) check(make_pipe(error_pipe), "pipe");
    if (run.nonblocking_input) set_nonblocking(input_pipe[0]);
    if (run.nonblocking_output) {
        if (output_pipe[1] >= 0) set_nonblocking(output_pipe[1]);
        if (error_pipe[1] >= 0) set_nonblocking(error_pipe[1]);
    }
    const int child_input = run.input_fd.value_or(input_pipe[0]);
    const int child_output = run.output_fd.value_or(output_pipe[1]);
    const int child_error = run.error_fd.value_or(error_pipe[1]);

    std::vector<char*> argv;
    std::string launcher = PEAK_MEMORY_PATH;
    std::string report_path = scratch_folder() + "/credentials-helper-memory-XXXXXX";
    if (run.measure_memory) {
        const int report = mkstemp(report_path.data());
        check(report >= 0, "mkstemp");
        close(report);
        argv.push_back(launcher.data());
        argv.push_back(report_path.data());
    }
    std::string program = run.program;
    argv.push_back(program.data());
    std::vector<std::string> arguments = run.arguments;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    ChildRun child;
    child.name = described(run);
    child.output = output_pipe[0];
    child.error = error_pipe[0];
    for (const int fd : {input_pipe[0], output_pipe[1], error_pipe[1]}) {
        if (fd >= 0) child.child_ends.push_back(fd);
    }
    child.in_child = [&] {
        // Targets may sit on 0 to 2 themselves, so each is moved out of the way first.
        int targets[3] = {child_input, child_output, child_error};
        for (int& target : targets) {
            if (target >= 0 && target <= 2) target = fcntl(target, F_DUPFD_CLOEXEC, 3);
        }
        for (int fd = 0; fd < 3; ++fd)
            place(targets[fd], fd);
        for (int fd = 0; fd < 3; ++fd) {
            if (targets[fd] != closed_stream) fcntl(fd, F_SETFD, 0);
        }
        reset_signals();
        if (run.stack_limit) limit(RLIMIT_STACK, *run.stack_limit);
        if (run.address_space_limit) limit(RLIMIT_AS, *run.address_space_limit);
        if (run.empty_environment) {
            char* no_environment[] = {nullptr};
            execve(argv[0], argv.data(), no_environment);
        } else {
            execv(argv[0], argv.data());
        }
        _exit(127);
    };
    if (input_pipe[1] >= 0) {
        child.feed = [&run, fd = input_pipe[1]](pid_t pid) {
            if (run.feed) {
                run.feed(fd, pid);
            } else {
                write_all(fd, run.input);
            }
            close(fd);
        };
    }
    Outcome outcome = run_child(child);
    if (run.measure_memory) {
        // A launcher killed with its hung helper has written no report.
        if (!outcome.hung) read_memory_report(report_path, outcome);
        unlink(report_path.c_str());
    }
    return outcome;
}

bool arguments_reach_the_helper(const std::vector<std::string>& /*arguments*/) {
    return true;
}

std::vector<std::string> messages_waiting(int fd) {
    std::vector<std::string> messages;
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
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
        messages.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    return messages;
}

std::vector<MessageStreamKind> message_stream_kinds() {
#ifdef __APPLE__
    constexpr std::size_t longest_datagram = macos_datagram_limit;
#else
    constexpr std::size_t longest_datagram = SIZE_MAX;
#endif
    std::vector<MessageStreamKind> kinds;
    for (const MessageStreamKind kind :
         {MessageStreamKind{SOCK_SEQPACKET, "sequenced-packet", SIZE_MAX},
          {SOCK_DGRAM, "datagram", longest_datagram}}) {
        int probe[2];
        if (socketpair(AF_UNIX, kind.type, 0, probe) == 0) {
            close(probe[0]);
            close(probe[1]);
            kinds.push_back(kind);
        } else if (errno != EPROTONOSUPPORT && errno != ESOCKTNOSUPPORT && errno != EPROTOTYPE &&
                   errno != EOPNOTSUPP) {
            ADD_FAILURE() << kind.name << ": " << std::strerror(errno);
        }
    }
    return kinds;
}

struct MessageStream::Ends {
    int helper = -1;
    int reader = -1;
};

MessageStream::MessageStream(const MessageStreamKind& kind) : ends_(std::make_unique<Ends>()) {
    int pair[2];
    check(socketpair(AF_UNIX, kind.type, 0, pair) == 0, "socketpair");
    ends_->reader = close_on_exec(pair[0]);
    ends_->helper = close_on_exec(pair[1]);
    // Room for the longest message, where the default is smaller.
    const int room = 1 << 20;
    setsockopt(ends_->helper, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
}

MessageStream::~MessageStream() {
    close_all({ends_->helper, ends_->reader});
}

int MessageStream::helper_end() const {
    return ends_->helper;
}

std::vector<std::string> MessageStream::messages() {
    close(ends_->helper);
    ends_->helper = -1;
    return messages_waiting(ends_->reader);
}

std::pair<int, int> loopback_connection() {
    const int listener = close_on_exec(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    check(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(listen(listener, 1) == 0, "listen");
    check(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "getsockname");
    const int client = close_on_exec(socket(AF_INET, SOCK_STREAM, 0));
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The interface is down or missing, as in a network namespace of its own.
        check(errno == ENETUNREACH || errno == ENETDOWN || errno == EADDRNOTAVAIL, "connect");
        close(client);
        close(listener);
        return {-1, -1};
    }
    const int server = close_on_exec(accept(listener, nullptr, nullptr));
    close(listener);
    return {client, server};
}

std::string scratch_folder() {
    const char* const folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int file_with(const std::string& content) {
    std::string path = scratch_folder() + "/credentials-helper-test-XXXXXX";
    const int fd = mkstemp(path.data());
    check(fd >= 0, "mkstemp");
    unlink(path.c_str());
    write_all(fd, content);
    check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    return fd;
}

int null_device_for_writing() {
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int opened_folder() {
    return open("/", O_RDONLY | O_CLOEXEC);
}

long page_kib() {
    return sysconf(_SC_PAGESIZE) / 1024;
}
