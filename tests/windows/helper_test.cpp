// What only Windows hands the helper: command lines that its C runtime's rules split, lone
// surrogates, standard handles of its own kinds, pipes left non-blocking, bytes that a text mode
// would translate, and the read failures of its own handles. The ways a handle can be missing are
// rows of closed_streams_test.cpp.

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <string>
#include <thread>
#include <vector>

#include "canned_texts.h"
#include "helper.h"
#include "read_failures.h"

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

// The argument array holds a pointer for each argument a line can hold: one of a byte each would be
// overrun by thousands of arguments far past the heap's end. Wine fails to start some lines of
// many arguments past about 30,000 units (error 1359, as the environment's size has it), so this
// one stays well short of the longest.
TEST(CommandLineFaults, ThousandsOfArguments) {
    HelperRun run;
    run.raw_arguments = L"forget x";
    for (int i = 0; i < 12000; ++i)
        *run.raw_arguments += L" a";
    expect_outcome(run_helper(run), 1, "", forget_failed + "x");
}

int opened(const wchar_t* path, DWORD access, DWORD flags = 0) {
    return descriptor_of(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, flags, nullptr));
}

const std::string request = "{\"token\":\"" CREDENTIALS_HELPER_TOKEN "\"}";

TEST(WindowsHandles, NullDeviceAsInput) {
    HelperRun run;
    run.arguments = {"store", "example.org"};
    run.input_fd = opened(L"NUL", GENERIC_READ);
    expect_outcome(run_helper(run), 1, "", unmarshal_failed);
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
    const int writing = descriptor_of(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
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
// ERROR_MORE_DATA: the rest follows, and the server's closing is the end. The request starts in
// the first part, so that a part lost shows.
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
    run.input_fd = descriptor_of(client);
    std::thread writer([&] {
        for (const std::string& message :
             {"{\"token\":\"" + token + "\"" + std::string(1000, ' '), std::string("}")}) {
            DWORD written = 0;
            EXPECT_NE(WriteFile(server, message.data(), static_cast<DWORD>(message.size()),
                                &written, nullptr),
                      0);
        }
        CloseHandle(server); // what it wrote stays for the client to read
    });
    const Outcome outcome = run_helper(run);
    writer.join();
    _close(*run.input_fd);
    expect_outcome(outcome, 0, "", "");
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
            run.input_fd = descriptor_of(client);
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
            run.output_fd = descriptor_of(client);
            peer = std::thread([&] {
                char buffer[256];
                DWORD size = 0;
                while (ReadFile(server, buffer, sizeof buffer, &size, nullptr) != 0 && size > 0)
                    got.append(buffer, size);
                CloseHandle(server);
            });
        }
        const Outcome outcome = run_helper(run);
        _close(input ? *run.input_fd : *run.output_fd);
        peer.join();
        expect_outcome(outcome, 0, "", "");
        EXPECT_EQ(got, input ? "" : primary_answer);
    }
}

// A pipe left in non-blocking mode, as the helper's handle may not switch it to waiting (that takes
// FILE_WRITE_ATTRIBUTES): the server end of a pipe that only reads as input, and as output a copy
// of an end that only writes, with no more access than writing takes. The helper waits on it all
// the same, as the client writes its request in pieces or drains the output late, and that wait
// costs it next to nothing on the processor (a helper that spins takes nearly all of it).
constexpr auto pauses = std::chrono::milliseconds(500);

// A named pipe in non-blocking mode, the server end opened for `access` alone, holding `buffer`
// bytes each way, and its client end, opened for the other direction.
struct NowaitPipe {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};
NowaitPipe nowait_pipe(DWORD access, DWORD buffer) {
    const std::wstring name =
        L"\\\\.\\pipe\\credentials-helper-nowait-" + std::to_wstring(GetCurrentProcessId());
    NowaitPipe pipe;
    pipe.server = CreateNamedPipeW(name.c_str(), access, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, buffer,
                                   buffer, 0, nullptr);
    check(pipe.server != INVALID_HANDLE_VALUE, "CreateNamedPipeW");
    pipe.client =
        CreateFileW(name.c_str(), access == PIPE_ACCESS_INBOUND ? GENERIC_WRITE : GENERIC_READ, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    check(pipe.client != INVALID_HANDLE_VALUE, "CreateFileW");
    return pipe;
}

TEST(PipesLeftNonBlocking, InputWaitedForWithoutSpinning) {
    const auto in_pieces_of = [](std::size_t size) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < request.size(); at += size)
            pieces.push_back(request.substr(at, size));
        return pieces;
    };
    const struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"late", {request}},
        {"four bytes at a time", in_pieces_of(4)},
        {"a byte at a time", in_pieces_of(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NowaitPipe pipe = nowait_pipe(PIPE_ACCESS_INBOUND, 1 << 16);
        const HANDLE server = pipe.server;
        const HANDLE client = pipe.client;
        DWORD mode = PIPE_WAIT;
        ASSERT_EQ(SetNamedPipeHandleState(server, &mode, nullptr, nullptr), 0)
            << "the server end of an inbound pipe switched to waiting";
        HelperRun run;
        run.arguments = {"store", "example.org"};
        run.input_fd = descriptor_of(server);
        std::thread client_writes([&] {
            for (const std::string& piece : c.pieces) {
                std::this_thread::sleep_for(pauses / c.pieces.size());
                DWORD written = 0;
                EXPECT_NE(WriteFile(client, piece.data(), static_cast<DWORD>(piece.size()),
                                    &written, nullptr),
                          0);
            }
            CloseHandle(client);
        });
        const Outcome outcome = run_helper(run);
        client_writes.join();
        _close(*run.input_fd);
        expect_outcome(outcome, 0, "", "");
        EXPECT_LT(outcome.cpu_time, pauses / 4)
            << outcome.cpu_time.count() << " us on the processor";
    }
}

TEST(PipesLeftNonBlocking, OutputWaitedOnWithoutSpinning) {
    const NowaitPipe pipe = nowait_pipe(PIPE_ACCESS_OUTBOUND, 1 << 12);
    const HANDLE server = pipe.server;
    const HANDLE client = pipe.client;
    // Full when the helper writes: it takes no piece more, however small.
    std::string filler;
    const std::string dashes(1 << 16, '-');
    for (DWORD piece = 1 << 16; piece > 0;) {
        DWORD written = 0;
        ASSERT_NE(WriteFile(server, dashes.data(), piece, &written, nullptr), 0) << GetLastError();
        filler.append(written, '-');
        if (written == 0) piece /= 2;
    }
    HANDLE writer = nullptr;
    ASSERT_NE(DuplicateHandle(GetCurrentProcess(), server, GetCurrentProcess(), &writer,
                              FILE_WRITE_DATA | SYNCHRONIZE, FALSE, 0),
              0);
    DWORD mode = PIPE_WAIT;
    ASSERT_EQ(SetNamedPipeHandleState(writer, &mode, nullptr, nullptr), 0)
        << "a handle that may only write switched its pipe to waiting";
    HelperRun run;
    run.arguments = {"get", "example.org"};
    run.output_fd = descriptor_of(writer);
    std::string got;
    std::thread client_reads([&] {
        std::this_thread::sleep_for(pauses);
        char buffer[1 << 16];
        DWORD size = 0;
        while (ReadFile(client, buffer, sizeof buffer, &size, nullptr) != 0 && size > 0)
            got.append(buffer, size);
    });
    const Outcome outcome = run_helper(run);
    // The test's copies of the helper's end closed: the client reads what is left, then the end.
    _close(*run.output_fd);
    CloseHandle(server);
    client_reads.join();
    CloseHandle(client);
    expect_outcome(outcome, 0, "", "");
    EXPECT_EQ(got, filler + primary_answer);
    EXPECT_LT(outcome.cpu_time, pauses / 4) << outcome.cpu_time.count() << " us on the processor";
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

// A pipe's write end reads as a handle not open for reading, as on Linux.
INSTANTIATE_TEST_SUITE_P(Windows, ReadFailures,
                         testing::Values(ReadFailure{
                             "a pipe's write end", "example.org", EBADF, "bad file descriptor",
                             [](std::thread&, std::string&) {
                                 HANDLE reader = nullptr;
                                 HANDLE writer = nullptr;
                                 check(CreatePipe(&reader, &writer, nullptr, 0) != 0, "CreatePipe");
                                 CloseHandle(reader);
                                 return descriptor_of(writer);
                             }}));

} // namespace
