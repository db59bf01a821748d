// Runs the real helper on Windows as a client's process library would: a command line quoted
// for the C runtime's rules, in UTF-16, and pipes or the handles the run names.

#include "helper_process.h"

#include "child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <thread>

namespace {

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

// The run as a failure names it: the program and its arguments, long ones cut short.
std::string described(const HelperRun& run) {
    std::string text = run.program.substr(run.program.find_last_of("/\\") + 1);
    if (run.raw_arguments) return text + " with a command line of its own";
    for (const std::string& argument : run.arguments) {
        constexpr std::size_t shown = 40;
        text += " [" + argument.substr(0, shown);
        if (argument.size() > shown) text += "... " + std::to_string(argument.size()) + " bytes";
        text += "]";
    }
    return text;
}

// The handle of a C runtime descriptor; none for closed_stream, and the markers' values for the
// others.
HANDLE handle_of(int fd) {
    if (fd == closed_stream) return nullptr;
    if (fd == invalid_handle) return INVALID_HANDLE_VALUE;
    if (fd == stale_handle) return reinterpret_cast<HANDLE>(stale_handle_value);
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    check(handle != INVALID_HANDLE_VALUE, "_get_osfhandle");
    return handle;
}

void make_pipe(HANDLE& reader, HANDLE& writer) {
    check(CreatePipe(&reader, &writer, nullptr, 0) != 0, "CreatePipe");
}

void set_nowait(HANDLE pipe) {
    DWORD mode = PIPE_NOWAIT;
    check(SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != 0, "PIPE_NOWAIT");
}

} // namespace

bool arguments_reach_the_helper(const std::vector<std::string>& arguments) {
    std::wstring unused;
    for (const std::string& argument : arguments) {
        if (!to_utf16(argument, unused)) return false;
    }
    return true;
}

HelperOutcome run_helper(const HelperRun& run) {
    ChildRun child;
    child.name = described(run);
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
        make_pipe(reader, input_writer);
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
        make_pipe(reader, writer);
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
    const ChildOutcome ended = run_child(child);

    HelperOutcome outcome;
    outcome.timed_out = ended.hung;
    outcome.output = ended.output;
    outcome.error = ended.error;
    outcome.cpu_time = ended.cpu_time;
    if (!ended.hung) outcome.status = static_cast<int>(ended.status);
    return outcome;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n =
            _write(fd, bytes.data() + done,
                   static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1 << 20)));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
        note_sign_of_life();
    }
    return true;
}

int descriptor_of(void* handle) {
    check(handle != INVALID_HANDLE_VALUE, "a handle to hand over");
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
}

int close_on_exec(int fd) {
    return fd; // the test's handles are not inheritable: only a child's own chosen ones are
}

int file_with(const std::string& content) {
    // Deleted once closed, the file needs no name beyond its test.
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    check(GetTempFileNameW(folder, L"chl", 0, path) != 0, "GetTempFileNameW");
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(file != INVALID_HANDLE_VALUE, "CreateFileW");
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    check(fd >= 0, "_open_osfhandle");
    write_all(fd, content);
    check(_lseek(fd, 0, SEEK_SET) == 0, "lseek");
    return fd;
}
