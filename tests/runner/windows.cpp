// The runner on Windows: a child started with CreateProcessW and the handles the run chooses, a
// thread reading each captured output, and the helper started as a client's process library
// starts it: a command line quoted for the C runtime's rules, in UTF-16, and pipes or the handles
// the run names.

#include <windows.h>

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "helper.h"
#include "internal.h"
#include "runner.h"

namespace {

std::chrono::microseconds microseconds(const FILETIME& t) {
    const auto ticks = (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return std::chrono::microseconds(ticks / 10); // in units of 100 ns
}

// Under Wine, a process's time on the processor is not counted (GetProcessTimes gives a fixed
// figure), but each thread's is; and what a program asks of the system is done by Wine's server,
// a process of its own, so that a child that polls spends its time there rather than in its own.
bool under_wine() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

std::string file_text(const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    check(file != INVALID_HANDLE_VALUE, "CreateFileW of a file of /proc");
    char text[256];
    DWORD got = 0;
    const BOOL read = ReadFile(file, text, sizeof text, &got, nullptr);
    CloseHandle(file);
    check(read != 0, "ReadFile of a file of /proc");
    return {text, got};
}

// The time Wine's server has spent on the processor. Wine opens files in its server, so /proc/self
// names the server there.
std::chrono::nanoseconds wine_server_time() {
    static const bool is_the_server = file_text(L"Z:\\proc\\self\\comm").starts_with("wineserver");
    check(is_the_server, "Z:\\proc\\self is not Wine's server");
    return std::chrono::nanoseconds(std::stoll(file_text(L"Z:\\proc\\self\\schedstat")));
}

// No handle (nullptr or INVALID_HANDLE_VALUE), or stale_handle_value: handed over as it is.
bool handed_as_it_is(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           reinterpret_cast<std::uintptr_t>(handle) == stale_handle_value;
}

// A copy of `handle` that the child inherits, unless it is handed over as it is.
HANDLE inheritable(HANDLE handle) {
    if (handed_as_it_is(handle)) return handle;
    HANDLE copy = nullptr;
    check(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS) != 0,
          "DuplicateHandle");
    return copy;
}

void close_all(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles)
        if (handle != nullptr) CloseHandle(handle);
}

// Reads `from` to its end into `into`, noting each piece as a sign of life.
void drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        into.append(buffer, got);
        note_sign_of_life();
    }
    CloseHandle(from);
}

// A UTF-8 text, where a lone surrogate may stand in its three bytes, as UTF-16; false where a
// byte starts no such sequence.
bool to_utf16(const std::string& text, std::wstring& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned lead = byte(i);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10FFFF) return false;
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += length;
    }
    return true;
}

// `argument` quoted so that the C runtime splits it back out whole, as clients' process
// libraries quote: in double quotes where it is empty or holds a space, tab or quote, each quote
// escaped, and the backslashes before a quote or the closing quote doubled.
std::wstring quoted_for_c_runtime(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The handle of a C runtime descriptor; none for closed_stream, and the markers' values for the
// others.
HANDLE handle_of(int fd) {
    if (fd == closed_stream) return nullptr;
    if (fd == invalid_handle) return INVALID_HANDLE_VALUE;
    if (fd == stale_handle) return reinterpret_cast<HANDLE>(stale_handle_value);
    auto* const handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    check(handle != INVALID_HANDLE_VALUE, "_get_osfhandle");
    return handle;
}

void make_handle_pipe(HANDLE& reader, HANDLE& writer, DWORD size = 0) {
    check(CreatePipe(&reader, &writer, nullptr, size) != 0, "CreatePipe");
}

void set_nowait(HANDLE pipe) {
    DWORD mode = PIPE_NOWAIT;
    check(SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != 0, "PIPE_NOWAIT");
}

// A temporary file's new name.
std::wstring temporary_path() {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    check(GetTempFileNameW(folder, L"chl", 0, path) != 0, "GetTempFileNameW");
    return path;
}

} // namespace

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string(what) + ": error " + std::to_string(GetLastError()));
}

Outcome run_child(const ChildRun& run) {
    Outcome outcome;
    if (hang_seen_in_this_test()) {
        close_all({run.output_reader, run.error_reader});
        for (HANDLE handle : run.child_ends)
            CloseHandle(handle);
        outcome.hung = true;
        return outcome;
    }
    // The child inherits these copies and no other handle: the test's own are not inheritable.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(run.input);
    startup.hStdOutput = inheritable(run.output);
    startup.hStdError = inheritable(run.error);
    std::wstring command_line = run.command_line;
    const auto server_time_at_start =
        under_wine() ? wine_server_time() : std::chrono::nanoseconds(0);
    PROCESS_INFORMATION process{};
    // In the test's own console, if it has one: a console of the child's own would stand in for
    // a missing handle, as Windows gives a new console's handles to a child without them.
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (!handed_as_it_is(handle)) CloseHandle(handle);
    for (HANDLE handle : run.child_ends)
        CloseHandle(handle);
    if (started == 0) {
        close_all({run.output_reader, run.error_reader});
        SetLastError(start_error);
        check(false, "CreateProcessW");
    }
    std::thread readers[2];
    if (run.output_reader != nullptr)
        readers[0] = std::thread(drain, run.output_reader, std::ref(outcome.output));
    if (run.error_reader != nullptr)
        readers[1] = std::thread(drain, run.error_reader, std::ref(outcome.error));
    std::thread feeder;
    if (run.feed) feeder = std::thread([&run, &process] { run.feed(process.dwProcessId); });

    outcome.hung = watch_child(
        run.name,
        [&process](std::chrono::milliseconds at_most) {
            return WaitForSingleObject(process.hProcess, static_cast<DWORD>(at_most.count())) ==
                   WAIT_OBJECT_0;
        },
        [&process] {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        });
    for (std::thread& reader : readers)
        if (reader.joinable()) reader.join();
    if (feeder.joinable()) feeder.join();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (!outcome.hung) outcome.status = static_cast<int>(status);
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (under_wine()) {
        check(GetThreadTimes(process.hThread, &created, &exited, &kernel, &user) != 0,
              "GetThreadTimes");
        outcome.cpu_time = microseconds(kernel) + microseconds(user) +
                           std::chrono::duration_cast<std::chrono::microseconds>(
                               wine_server_time() - server_time_at_start);
    } else {
        check(GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user) != 0,
              "GetProcessTimes");
        outcome.cpu_time = microseconds(kernel) + microseconds(user);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

bool arguments_reach_the_helper(const std::vector<std::string>& arguments) {
    std::wstring unused;
    return std::all_of(arguments.begin(), arguments.end(),
                       [&](const std::string& argument) { return to_utf16(argument, unused); });
}

Outcome run_helper(const HelperRun& run) {
    ChildRun child;
    const std::string program_name = run.program.substr(run.program.find_last_of("/\\") + 1);
    child.name =
        run.raw_arguments ? program_name + " with a command line of its own" : described(run);
    std::wstring program;
    check(to_utf16(run.program, program), "the helper's path is not UTF-8");
    child.command_line = quoted_for_c_runtime(program);
    if (run.raw_arguments) {
        child.command_line += L" " + *run.raw_arguments;
    } else {
        for (const std::string& argument : run.arguments) {
            std::wstring wide;
            if (!to_utf16(argument, wide)) {
                ADD_FAILURE() << child.name << ": an argument Windows cannot pass";
                return {};
            }
            child.command_line += L" " + quoted_for_c_runtime(wide);
        }
    }

    HANDLE input_writer = nullptr;
    if (run.input_fd) {
        child.input = handle_of(*run.input_fd);
    } else {
        HANDLE reader = nullptr;
        make_handle_pipe(reader, input_writer);
        if (run.nonblocking_input) set_nowait(reader);
        child.input = reader;
        child.child_ends.push_back(reader);
    }
    const auto capture = [&](const std::optional<int>& fd, void*& child_end, void*& reader) {
        if (fd) {
            child_end = handle_of(*fd);
            return;
        }
        HANDLE writer = nullptr;
        make_handle_pipe(reader, writer);
        if (run.nonblocking_output) set_nowait(writer);
        child_end = writer;
        child.child_ends.push_back(writer);
    };
    capture(run.output_fd, child.output, child.output_reader);
    capture(run.error_fd, child.error, child.error_reader);
    if (input_writer != nullptr) {
        child.feed = [&run, input_writer](unsigned long process_id) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(input_writer), _O_BINARY);
            if (run.feed) {
                run.feed(fd, static_cast<pid_t>(process_id));
            } else {
                write_all(fd, run.input);
            }
            _close(fd);
        };
    }
    Outcome outcome = run_child(child);
    if (run.measure_memory) {
        outcome.memory_unknown_because =
            "the Windows runner reads no peak memory: Wine does not report a process's once it "
            "has ended";
    }
    return outcome;
}

int descriptor_of(void* handle) {
    check(handle != INVALID_HANDLE_VALUE, "a handle to hand over");
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
}

int close_on_exec(int fd) {
    return fd; // the test's handles are not inheritable: only a child's own chosen ones are
}

bool make_pipe(int ends[2]) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (CreatePipe(&reader, &writer, nullptr, 4096) == 0) return false;
    ends[0] = descriptor_of(reader);
    ends[1] = descriptor_of(writer);
    return true;
}

void set_nonblocking(int fd) {
    set_nowait(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

int file_with(const std::string& content) {
    // Deleted once closed, the file needs no name beyond its test.
    const HANDLE file = CreateFileW(temporary_path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(file != INVALID_HANDLE_VALUE, "CreateFileW");
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    check(fd >= 0, "_open_osfhandle");
    write_all(fd, content);
    check(_lseek(fd, 0, SEEK_SET) == 0, "lseek");
    return fd;
}

int null_device_for_writing() {
    return descriptor_of(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
}

int opened_folder() {
    wchar_t folder[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    return descriptor_of(CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

long page_kib() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return static_cast<long>(system.dwPageSize / 1024);
}

std::vector<MessageStreamKind> message_stream_kinds() {
    return {{0, "message-mode pipe", SIZE_MAX}};
}

// The server end of a pipe in message mode, read from a thread of its own, and a descriptor of
// its client end for the helper.
struct MessageStream::Ends {
    HANDLE server = INVALID_HANDLE_VALUE;
    int helper = -1;
    std::thread reader;
    std::vector<std::string> messages;
};

MessageStream::MessageStream(const MessageStreamKind& /*kind*/) : ends_(std::make_unique<Ends>()) {
    const std::wstring name =
        L"\\\\.\\pipe\\credentials-helper-messages-" + std::to_wstring(GetCurrentProcessId());
    ends_->server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                     1 << 16, 1 << 16, 0, nullptr);
    check(ends_->server != INVALID_HANDLE_VALUE, "CreateNamedPipeW");
    ends_->helper = descriptor_of(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ends_->reader = std::thread([ends = ends_.get()] {
        std::string buffer(1 << 20, '\0');
        DWORD got = 0;
        while (ReadFile(ends->server, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                        nullptr) != 0)
            ends->messages.emplace_back(buffer.data(), got);
    });
}

MessageStream::~MessageStream() {
    if (ends_->helper >= 0) _close(ends_->helper);
    if (ends_->reader.joinable()) ends_->reader.join();
    CloseHandle(ends_->server);
}

int MessageStream::helper_end() const {
    return ends_->helper;
}

std::vector<std::string> MessageStream::messages() {
    _close(ends_->helper);
    ends_->helper = -1;
    ends_->reader.join();
    return ends_->messages;
}
