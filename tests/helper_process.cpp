#include "helper_process.h"

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void make_pipe(int ends[2]) {
    check(pipe(ends) == 0, "pipe");
    for (int i = 0; i < 2; ++i)
        close_on_exec(ends[i]);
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

// The run as a failure names it: the program and its arguments, long ones cut short.
std::string described(const HelperRun& run) {
    std::string text = run.program.substr(run.program.rfind('/') + 1);
    for (const std::string& argument : run.arguments) {
        constexpr std::size_t shown = 40;
        text += " [" + argument.substr(0, shown);
        if (argument.size() > shown) text += "... " + std::to_string(argument.size()) + " bytes";
        text += "]";
    }
    return text;
}

} // namespace

HelperOutcome run_helper(const HelperRun& run) {
    std::signal(SIGPIPE, SIG_IGN);
    int input_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if (!run.input_fd) make_pipe(input_pipe);
    if (!run.output_fd) make_pipe(output_pipe);
    if (!run.error_fd) make_pipe(error_pipe);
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
    const ChildOutcome ended = run_child(child);

    HelperOutcome outcome;
    outcome.timed_out = ended.hung;
    outcome.output = ended.output;
    outcome.error = ended.error;
    outcome.cpu_time = ended.cpu_time;
    if (!ended.hung) {
        if (WIFEXITED(ended.status)) outcome.status = WEXITSTATUS(ended.status);
        if (WIFSIGNALED(ended.status)) outcome.signal = WTERMSIG(ended.status);
    }
    if (run.measure_memory) {
        // A launcher killed with its hung helper has written no report.
        if (!outcome.timed_out) {
            std::ifstream report(report_path);
            std::string peak;
            check(static_cast<bool>(report >> peak), "peak memory report");
            if (peak == "unknown") {
                std::getline(report >> std::ws, outcome.memory_unknown_because);
            } else {
                outcome.peak_memory_kib = std::stol(peak);
            }
        }
        unlink(report_path.c_str());
    }
    return outcome;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
        note_sign_of_life();
    }
    return true;
}

int close_on_exec(int fd) {
    check(fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0, "close-on-exec");
    return fd;
}

std::vector<MessageSocketType> message_socket_types() {
    std::vector<MessageSocketType> types;
    for (const MessageSocketType type :
         {MessageSocketType{SOCK_SEQPACKET, "sequenced-packet"}, {SOCK_DGRAM, "datagram"}}) {
        int probe[2];
        if (socketpair(AF_UNIX, type.type, 0, probe) == 0) {
            close(probe[0]);
            close(probe[1]);
            types.push_back(type);
        } else if (errno != EPROTONOSUPPORT && errno != ESOCKTNOSUPPORT && errno != EPROTOTYPE &&
                   errno != EOPNOTSUPP) {
            ADD_FAILURE() << type.name << ": " << std::strerror(errno);
        }
    }
    return types;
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
