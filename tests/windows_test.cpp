// What only Windows hands the helper: command lines that its C runtime's rules split, lone
// surrogates, standard handles that are missing or of other kinds, and bytes that a text mode
// would translate.

#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <string>
#include <thread>
#include <vector>

#include "canned_texts.h"
#include "helper_process.h"

namespace {

struct CommandLineCase {
    const char* what;
    std::wstring line; // after the program's path
    int status;
    std::string output;
    std::string error;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.what;
}

class CommandLines : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLines, ReachTheHelperAsTheCRuntimeSplitsThem) {
    HelperRun run;
    run.raw_arguments = GetParam().line;
    expect_outcome(run_helper(run), GetParam().status, GetParam().output, GetParam().error);
}

const std::string forget_failed = "can't forget credentials for ";

INSTANTIATE_TEST_SUITE_P(
    Quoting, CommandLines,
    testing::Values(
        CommandLineCase{"nothing", L"", 1, "", not_enough},
        CommandLineCase{"spaces and tabs alone", L" \t ", 1, "", not_enough},
        CommandLineCase{"quoted verb and host", L"\"get\" \"example.org\"", 0, primary_answer, ""},
        CommandLineCase{"host quoted in its middle", L"get exa\"mple\".org", 0, primary_answer, ""},
        CommandLineCase{"unclosed quote", L"get \"example.org", 0, primary_answer, ""},
        CommandLineCase{"tabs between", L"\tget\t\texample.org\t", 0, primary_answer, ""},
        CommandLineCase{"quoted space", L"\"ge t\" x", 1, "", "unknown subcommand \"ge t\"\n"},
        CommandLineCase{"empty quoted host", L"forget \"\" x", 1, "", forget_failed},
        CommandLineCase{"escaped quote", L"forget a\\\"b", 1, "", forget_failed + "a\"b"},
        CommandLineCase{"backslashes alone", L"forget a\\\\b\\", 1, "", forget_failed + "a\\\\b\\"},
        CommandLineCase{"two backslashes before a quote", L"forget \"a\\\\\" x", 1, "",
                        forget_failed + "a\\"},
        CommandLineCase{"two quotes inside quotes", L"forget \"a\"\"b\"", 1, "",
                        forget_failed + "a\"b"},
        CommandLineCase{"a line feed and a carriage return are no separators", L"forget a\r\nb", 1,
                        "", forget_failed + "a\r\nb"}));

// A lone surrogate reaches the helper as its three bytes, which are not UTF-8: the literal shows
// each, and no such host is a canned one.
INSTANTIATE_TEST_SUITE_P(
    Surrogates, CommandLines,
    testing::Values(CommandLineCase{"lone high surrogate as the verb", L"\xd800 x", 1, "",
                                    "unknown subcommand \"\\xed\\xa0\\x80\"\n"},
                    CommandLineCase{"lone low surrogate in the verb", L"g\xdc00t x", 1, "",
                                    "unknown subcommand \"g\\xed\\xb0\\x80t\"\n"},
                    CommandLineCase{"pair of surrogates", L"\xd83d\xde00 x", 1, "",
                                    "unknown subcommand \"\xf0\x9f\x98\x80\"\n"},
                    CommandLineCase{"the canned host and a lone surrogate",
                                    L"get example.org\xdc00", 0, "{}", ""},
                    CommandLineCase{"a lone surrogate passed on unchanged", L"forget \xd800x", 1,
                                    "", forget_failed + "\xed\xa0\x80x"}));

// Each unit of the longest verb a command line holds takes twelve bytes of the literal.
TEST(CommandLineFaults, LongestVerbOfLoneSurrogates) {
    HelperRun run;
    run.raw_arguments = std::wstring(longest_argument, L'\xdfff') + L" x";
    std::string literal;
    for (std::size_t i = 0; i < longest_argument; ++i)
        literal += "\\xed\\xbf\\xbf";
    expect_outcome(run_helper(run), 1, "", "unknown subcommand \"" + literal + "\"\n");
}

// A C runtime descriptor of a handle the test opens, which the helper is handed.
int descriptor(HANDLE handle) {
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
}

int opened(const wchar_t* path, DWORD access, DWORD flags = 0) {
    return descriptor(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
}

const std::string request = "{\"token\":\"" + token + "\"}";
const std::string not_readable = "invalid input: read /dev/stdin: bad file descriptor";

TEST(WindowsHandles, MissingInputReadsAsEmpty) {
    for (const int missing : {closed_stream, invalid_handle}) {
        HelperRun run;
        run.arguments = {"store", "example.org"};
        run.input_fd = missing;
        expect_outcome(run_helper(run), 1, "", unmarshal_failed);
    }
}

TEST(WindowsHandles, MissingOutputs) {
    for (const int missing : {closed_stream, invalid_handle}) {
        HelperRun run;
        run.arguments = {"get", "failing.example.org"};
        run.output_fd = missing;
        expect_outcome(run_helper(run), 1, "", "failing because you told me to fail\n");
        run.arguments = {"get", "example.org"};
        run.output_fd.reset();
        run.error_fd = missing;
        expect_outcome(run_helper(run), 0, primary_answer, "");
    }
}

TEST(WindowsHandles, NullDeviceAsInput) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = opened(L"NUL", GENERIC_READ);
    expect_outcome(run_helper(run), 1, "", unmarshal_failed);
    _close(*run.input_fd);
    run.input_fd = opened(L"NUL", GENERIC_WRITE);
    expect_outcome(run_helper(run), 1, "", not_readable);
    _close(*run.input_fd);
}

TEST(WindowsHandles, WriteOnlyInput) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 0), 0);
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = descriptor(writer);
    expect_outcome(run_helper(run), 1, "", not_readable);
    _close(*run.input_fd);
    CloseHandle(reader);
}

TEST(WindowsHandles, DirectoryAsInput) {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = opened(folder, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
    expect_outcome(run_helper(run), 1, "", "invalid input: read /dev/stdin: is a directory");
    _close(*run.input_fd);
}

// A file read to its end, past the first read's buffer; opened for overlapped input too, which
// keeps no position, and is read from its start; and read past the system's cache.
TEST(WindowsHandles, FileReadToItsEnd) {
    const std::string long_request = std::string(3 << 20, ' ') + request + "\r\n";
    for (const std::string& input : {request, long_request}) {
        HelperRun run;
        run.arguments = {"store", "example.org"};
        run.input_fd = file_with(input);
        expect_outcome(run_helper(run), 0, "", "");
        _close(*run.input_fd);
    }
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(GetTempFileNameW(folder, L"chl", 0, path), 0U);
    const int writing = descriptor(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_TEMPORARY, nullptr));
    ASSERT_TRUE(write_all(writing, long_request));
    _close(writing);
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = opened(path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    expect_outcome(run_helper(run), 0, "", "");
    _close(*run.input_fd);
    // Past the system's cache, which reads only into memory aligned to the disk's sectors.
    for (const DWORD flags :
         {FILE_FLAG_NO_BUFFERING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED}) {
        run.input_fd = opened(path, GENERIC_READ, flags);
        expect_outcome(run_helper(run), 0, "", "");
        _close(*run.input_fd);
    }
    DeleteFileW(path);
}

// A pipe in message mode hands a message longer than a read in parts, each but the last with
// ERROR_MORE_DATA: the rest follows, and the server's closing is the end.
TEST(WindowsHandles, MessageModePipe) {
    const std::wstring name =
        L"\\\\.\\pipe\\credentials-helper-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                           1 << 16, 1 << 16, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_NE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr), 0);
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = descriptor(client);
    std::thread writer([&] {
        for (const std::string& message :
             {std::string(1000, ' ') + "{\"token\":", "\"" + token + "\"}"}) {
            DWORD written = 0;
            EXPECT_NE(WriteFile(server, message.data(), static_cast<DWORD>(message.size()),
                                &written, nullptr),
                      0);
        }
        CloseHandle(server); // what it wrote stays for the client to read
    });
    const HelperOutcome outcome = run_helper(run);
    writer.join();
    _close(*run.input_fd);
    expect_outcome(outcome, 0, "", "");
}

// Each answer and each message leaves in one WriteFile: through a pipe in message mode, whose
// reader reads each write as a message of its own.
TEST(WindowsHandles, OneWriteEachAnswerAndMessage) {
    const struct {
        std::vector<std::string> arguments;
        bool on_output;
        std::string bytes;
    } cases[] = {
        {{"get", "example.org"}, true, primary_answer},
        {{"get", "other.example.org"}, true, "{}"},
        {{"get", "failing.example.org"}, false, "failing because you told me to fail\n"},
        {{"forget", std::string(longest_argument, 'h')},
         false,
         forget_failed + std::string(longest_argument, 'h')},
    };
    for (const auto& c : cases) {
        const std::wstring name =
            L"\\\\.\\pipe\\credentials-helper-messages-" + std::to_wstring(GetCurrentProcessId());
        const HANDLE server = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_INBOUND,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
        const HANDLE client =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        std::vector<std::string> messages;
        std::thread reader([&] {
            std::string buffer(1 << 20, '\0');
            DWORD got = 0;
            while (ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                            nullptr) != 0)
                messages.emplace_back(buffer.data(), got);
        });
        HelperRun run;
        run.arguments = c.arguments;
        (c.on_output ? run.output_fd : run.error_fd) = descriptor(client);
        const HelperOutcome outcome = run_helper(run);
        _close(c.on_output ? *run.output_fd : *run.error_fd);
        reader.join();
        CloseHandle(server);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(messages, std::vector<std::string>{c.bytes}) << c.arguments[0];
    }
}

// The ends of a pipe that the helper holds opened for overlapped input and output, as some
// clients' process libraries open them: it waits for late input, and its answer arrives whole.
TEST(WindowsHandles, OverlappedPipes) {
    for (const bool input : {true, false}) {
        const std::wstring name = L"\\\\.\\pipe\\credentials-helper-overlapped-" +
                                  std::to_wstring(GetCurrentProcessId()) + (input ? L"i" : L"o");
        const HANDLE server =
            CreateNamedPipeW(name.c_str(), input ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND,
                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
        const HANDLE client = CreateFileW(name.c_str(), input ? GENERIC_READ : GENERIC_WRITE, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
        HelperRun run;
        std::string got;
        std::thread peer;
        if (input) {
            run.arguments = {"store", "example.org"};
            run.input_fd = descriptor(client);
            peer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                DWORD written = 0;
                EXPECT_NE(WriteFile(server, request.data(), static_cast<DWORD>(request.size()),
                                    &written, nullptr),
                          0);
                CloseHandle(server);
            });
        } else {
            run.arguments = {"get", "example.org"};
            run.output_fd = descriptor(client);
            peer = std::thread([&] {
                char buffer[256];
                DWORD size = 0;
                while (ReadFile(server, buffer, sizeof buffer, &size, nullptr) != 0 && size > 0)
                    got.append(buffer, size);
                CloseHandle(server);
            });
        }
        const HelperOutcome outcome = run_helper(run);
        _close(input ? *run.input_fd : *run.output_fd);
        peer.join();
        expect_outcome(outcome, 0, "", "");
        EXPECT_EQ(got, input ? "" : primary_answer);
    }
}

// A reader that has closed its end before the helper writes: the status is the request's.
TEST(WindowsHandles, ReaderClosedItsEnd) {
    for (const bool on_output : {true, false}) {
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 0), 0);
        CloseHandle(reader);
        HelperRun run;
        run.arguments = {"get", on_output ? "example.org" : "failing.example.org"};
        (on_output ? run.output_fd : run.error_fd) = descriptor(writer);
        const HelperOutcome outcome = run_helper(run);
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.status, on_output ? 0 : 1);
        EXPECT_EQ(on_output ? outcome.error : outcome.output, "");
        _close(on_output ? *run.output_fd : *run.error_fd);
    }
}

// Carriage returns and line feeds pass through as they are, whatever the handle: no text mode.
TEST(WindowsHandles, LineEndsPassUnchanged) {
    const std::string crlf_request = "{\r\n\"token\":\r\"" + token + "\"\n}\r\n";
    expect_outcome(run_helper({"store", "example.org"}, crlf_request), 0, "", "");
    const int answer = file_with("");
    const int message = file_with("");
    HelperRun run;
    run.arguments = {"forget", "a\r\nb\n"};
    run.output_fd = answer;
    run.error_fd = message;
    expect_outcome(run_helper(run), 1, "", "");
    run.arguments = {"get", "example.org"};
    expect_outcome(run_helper(run), 0, "", "");
    const auto contents = [](int fd) {
        std::string text(1 << 10, '\0');
        EXPECT_EQ(_lseek(fd, 0, SEEK_SET), 0);
        text.resize(static_cast<std::size_t>(_read(fd, text.data(), 1 << 10)));
        return text;
    };
    EXPECT_EQ(contents(answer), primary_answer);
    EXPECT_EQ(contents(message), "can't forget credentials for a\r\nb\n");
    _close(answer);
    _close(message);
}

// A pipe in non-blocking mode: the helper waits for late input rather than spinning or failing,
// and a message longer than the pipe takes at once leaves whole.
TEST(WindowsHandles, NonBlockingPipes) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.nonblocking_input = true;
    constexpr auto pause = std::chrono::milliseconds(500);
    run.feed = [&](int fd, pid_t) {
        std::this_thread::sleep_for(pause);
        write_all(fd, request.substr(0, 5));
        std::this_thread::sleep_for(pause);
        write_all(fd, request.substr(5));
    };
    const HelperOutcome outcome = run_helper(run);
    expect_outcome(outcome, 0, "", "");
    EXPECT_LT(outcome.cpu_time, pause / 2) << "the helper spun while it waited";

    // A message much longer than the pipe holds, drained late.
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_NE(CreatePipe(&reader, &writer, nullptr, 4096), 0);
    DWORD mode = PIPE_NOWAIT;
    ASSERT_NE(SetNamedPipeHandleState(writer, &mode, nullptr, nullptr), 0);
    std::string message;
    std::thread drain([&] {
        std::this_thread::sleep_for(pause);
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
            message.append(buffer, got);
    });
    HelperRun long_message;
    const std::string host(longest_argument, 'h');
    long_message.arguments = {"forget", host};
    long_message.error_fd = descriptor(writer);
    const HelperOutcome drained_late = run_helper(long_message);
    _close(*long_message.error_fd);
    drain.join();
    CloseHandle(reader);
    EXPECT_EQ(drained_late.status, 1);
    EXPECT_EQ(message, forget_failed + host);
    EXPECT_LT(drained_late.cpu_time, pause / 2) << "the helper spun while it waited";
}

} // namespace
