// What the helper's writes meet: a socket or, on Windows, a pipe in message mode, that keeps the
// bounds of each write, a non-blocking pipe that takes a part at a time, a reader that has gone.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <sys/socket.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "canned_texts.h"
#include "child_process.h"
#include "helper_process.h"

namespace {

#ifdef _WIN32
// A pipe in message mode, whose reader reads each write of the helper's end as a message of its
// own, from a thread of its own.
class MessagePipe {
  public:
    MessagePipe() {
        const std::wstring name =
            L"\\\\.\\pipe\\credentials-helper-messages-" + std::to_wstring(GetCurrentProcessId());
        server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                   1 << 16, 1 << 16, 0, nullptr);
        check(server_ != INVALID_HANDLE_VALUE, "CreateNamedPipeW");
        client_ = descriptor_of(
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        reader_ = std::thread([this] {
            std::string buffer(1 << 20, '\0');
            DWORD got = 0;
            while (ReadFile(server_, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                            nullptr) != 0)
                messages_.emplace_back(buffer.data(), got);
        });
    }
    MessagePipe(const MessagePipe&) = delete;
    MessagePipe& operator=(const MessagePipe&) = delete;
    ~MessagePipe() {
        if (client_ >= 0) _close(client_);
        if (reader_.joinable()) reader_.join();
        CloseHandle(server_);
    }
    // The end to hand the helper.
    int client() const { return client_; }
    // Everything written at the client's end, once it is closed: the helper has exited.
    std::vector<std::string> messages() {
        _close(client_);
        client_ = -1;
        reader_.join();
        return messages_;
    }

  private:
    HANDLE server_ = INVALID_HANDLE_VALUE;
    int client_ = -1;
    std::thread reader_;
    std::vector<std::string> messages_;
};

// A pipe of C runtime descriptors {read, write} holding little, so that a long message fills it.
bool make_pipe(int ends[2]) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (CreatePipe(&reader, &writer, nullptr, 4096) == 0) return false;
    ends[0] = descriptor_of(reader);
    ends[1] = descriptor_of(writer);
    return true;
}

// The counterpart of O_NONBLOCK: a pipe in PIPE_NOWAIT mode.
void set_nonblocking(int fd) {
    DWORD mode = PIPE_NOWAIT;
    check(SetNamedPipeHandleState(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode, nullptr,
                                  nullptr) != 0,
          "PIPE_NOWAIT");
}
#else
bool make_pipe(int ends[2]) {
    if (pipe(ends) != 0) return false;
    close_on_exec(ends[0]);
    close_on_exec(ends[1]);
    return true;
}
#endif

// Each answer and each message leaves in one write: through a local socket that keeps the bounds
// of every write, sequenced-packet or datagram, or on Windows a pipe in message mode, the client
// receives exactly one message, holding all of it.
TEST(OneWrite, EachAnswerAndMessage) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        bool on_output; // else on standard error
        std::string expected;
    } cases[] = {
        {{"get", "example.org"}, "", true, primary_answer},
        {{"get", "alternate.example.org"}, "", true, "{\"username\":\"quomby\"}"},
        {{"get", "other.example.org"}, "", true, "{}"},
        {{"get", "failing.example.org"}, "", false, "failing because you told me to fail\n"},
        {{"get"}, "", false, not_enough},
        {{"GET", "x"}, "", false, "unknown subcommand \"GET\"\n"},
        {{"store", "example.org"}, "[]", false, "json unmarshal failed"},
        {{"store", "other.example.org"},
         "{}",
         false,
         "can't store credentials for other.example.org"},
        {{"forget", "x"}, "", false, "can't forget credentials for x"},
#ifdef _WIN32
        // Longer than the pipe holds.
        {{"forget", std::string(longest_argument, 'h')},
         "",
         false,
         "can't forget credentials for " + std::string(longest_argument, 'h')},
#endif
    };
#ifdef _WIN32
    for (const auto& c : cases) {
        MessagePipe pipe;
        HelperRun run;
        run.arguments = c.arguments;
        run.input = c.input;
        (c.on_output ? run.output_fd : run.error_fd) = pipe.client();
        const HelperOutcome outcome = run_helper(run);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(pipe.messages(), std::vector<std::string>{c.expected}) << c.arguments[0];
        EXPECT_EQ(outcome.output + outcome.error, "") << "the other stream stays empty";
    }
#else
    const std::vector<MessageSocketType> socket_types = message_socket_types();
    for (const auto& socket_type : socket_types) {
        for (const auto& c : cases) {
            int ends[2];
            ASSERT_EQ(socketpair(AF_UNIX, socket_type.type, 0, ends), 0) << std::strerror(errno);
            close_on_exec(ends[0]);
            close_on_exec(ends[1]);
            HelperRun run;
            run.arguments = c.arguments;
            run.input = c.input;
            (c.on_output ? run.output_fd : run.error_fd) = ends[1];
            const HelperOutcome outcome = run_helper(run);
            close(ends[1]);
            // The helper has exited: everything it wrote is there.
            const std::vector<std::string> messages = messages_waiting(ends[0]);
            close(ends[0]);
            EXPECT_EQ(messages, std::vector<std::string>{c.expected})
                << socket_type.name << ", " << c.arguments[0];
            EXPECT_EQ(outcome.output + outcome.error, "") << "the other stream stays empty";
        }
    }
    if (socket_types.empty()) {
        GTEST_SKIP() << "this system has neither local sequenced-packet nor local datagram sockets";
    }
#endif
}

// A message longer than a non-blocking pipe takes at once leaves in pieces, each going on where
// the last one stopped. Counting, so that no stretch of the argument looks like another.
TEST(NonBlockingOutput, LongMessageLeavesInPieces) {
    std::string argument;
    for (int i = 0; argument.size() < longest_argument; ++i)
        argument += std::to_string(i) + ",";
    argument.resize(longest_argument);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"forget", argument}, "can't forget credentials for " + argument},
        {{argument, "x"}, "unknown subcommand \"" + argument + "\"\n"},
    };
    for (const auto& c : cases) {
        HelperRun run;
        run.arguments = c.arguments;
        run.nonblocking_output = true;
        const HelperOutcome outcome = run_helper(run);
        EXPECT_EQ(outcome.status, 1);
        // Compared whole, but not printed whole.
        EXPECT_EQ(outcome.error.size(), c.message.size());
        EXPECT_TRUE(outcome.error == c.message) << outcome.error.substr(0, 80);
    }
}

// A client that drains a full pipe late: the helper waits for room, ending only once the client
// has begun to drain. On a blocking pipe the system does the waiting, so that run is what the
// request costs on this machine as loaded as it is now; waiting on a non-blocking pipe must cost
// no more than that, give or take the measure's spread, far less than the share of the client's
// pause allowed. Started during the pause, a helper that spun would spend most of it on the
// processor.
TEST(NonBlockingOutput, WaitsForRoomWithoutSpinning) {
    const std::string host(longest_argument, 'h');
    using Clock = std::chrono::steady_clock;
    constexpr auto late = std::chrono::milliseconds(500);
    std::chrono::microseconds blocking_cost{0};
    for (const bool nonblocking : {false, true}) {
        SCOPED_TRACE(nonblocking ? "non-blocking" : "blocking");
        int ends[2];
        ASSERT_TRUE(make_pipe(ends));
        if (nonblocking) set_nonblocking(ends[1]);
        std::string drained;
        Clock::time_point drain_began;
        std::thread client([&] {
            std::this_thread::sleep_for(late);
            drain_began = Clock::now();
            char buffer[65536];
            for (long long got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
                drained.append(buffer, static_cast<std::size_t>(got));
        });
        HelperRun run;
        run.arguments = {"forget", host};
        run.error_fd = ends[1];
        const HelperOutcome outcome = run_helper(run);
        const Clock::time_point ended = Clock::now();
        close(ends[1]);
        client.join();
        close(ends[0]);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(drained == "can't forget credentials for " + host)
            << drained.size() << " bytes";
        EXPECT_LT(drain_began, ended) << "the helper ended before the client drained its pipe";
        if (nonblocking) {
            EXPECT_LT(outcome.cpu_time, blocking_cost + late / 4)
                << outcome.cpu_time.count() << " us on the processor, " << blocking_cost.count()
                << " us on a blocking pipe";
        } else {
            blocking_cost = outcome.cpu_time;
        }
    }
}

// A client that has stopped reading sees the status the request decides, not SIGPIPE.
TEST(VanishedReader, OutputAndErrorPipesWithoutReader) {
    int ends[2];
    ASSERT_TRUE(make_pipe(ends));
    close(ends[0]);
    HelperRun run;
    run.output_fd = ends[1];
    run.arguments = {"get", "example.org"};
    expect_outcome(run_helper(run), 0, "", "");

    run.output_fd.reset();
    run.error_fd = ends[1];
    run.arguments = {"get", "failing.example.org"};
    expect_outcome(run_helper(run), 1, "", "");
    run.arguments = {"GET", "x"};
    expect_outcome(run_helper(run), 1, "", "");
    close(ends[1]);
}

} // namespace
