// The system header over Kernel32: the process's three standard handles, read and written with
// ReadFile and WriteFile, byte for byte.

#include "system.h"

#include <windows.h>

#include "error_text.h"

namespace {

// Standard input, output and error, as open_standard_streams found them or stood in for them.
HANDLE standard_handles[3];

// A file opened without the system's cache (FILE_FLAG_NO_BUFFERING) reads only into memory
// aligned to its sectors: 512 bytes or 4 KiB.
constexpr std::size_t chunk_alignment = std::size_t{4} * 1024;
alignas(chunk_alignment) char chunk[Input::chunk_size];

// Input's notes.
// A file read past the cache refused a read into `start_`, which is not aligned.
constexpr unsigned chunk_only = 1;
// A file opened for overlapped input refused a read that does not say where.
constexpr unsigned overlapped_file = 2;
// A non-blocking pipe whose mode the handle may not switch.
constexpr unsigned switch_refused = 4;

// A pipe in non-blocking mode (PIPE_NOWAIT) answers at once that it has nothing to read or no
// room to write, and Windows offers no way to wait for a pipe to be ready; so its mode is set to
// waiting, which the end's other holders, if any, share. False where it is not such a pipe, or
// the handle may not change its mode (that takes FILE_WRITE_ATTRIBUTES, which the server end of
// an inbound pipe lacks, for one).
bool make_pipe_wait(HANDLE pipe) {
    DWORD state = 0;
    if (GetNamedPipeHandleState(pipe, &state, nullptr, nullptr, nullptr, nullptr, 0) == 0 ||
        (state & PIPE_NOWAIT) == 0) {
        return false;
    }
    DWORD mode = (state & PIPE_READMODE_MESSAGE) | PIPE_WAIT;
    return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != 0;
}

// Waits for a non-blocking pipe that had nothing to read or no room to write: it is switched to
// waiting once, and where it stays non-blocking, each try after the first is preceded by a sleep.
// The first sleeps are short, as a client writing its request in pieces is often in the middle of
// it; they double up to about a tick of Windows' default timer, so that a late piece waits no
// longer than that for the helper, and a long wait wakes it some sixty times a second, each time
// for one call that fails at once: a small fraction of a percent of a processor.
// `notes` keeps whether the switch was refused, so that it is asked once.
class PipeWait {
  public:
    explicit PipeWait(unsigned& notes) : notes_(notes) {}

    void before_next_try(HANDLE pipe) {
        if ((notes_ & switch_refused) == 0) {
            if (make_pipe_wait(pipe)) return;
            notes_ |= switch_refused;
        }
        Sleep(pause_);
        if (pause_ < longest_pause) pause_ *= 2;
    }

    // The pipe gave or took something: what is left of a piece likely follows soon.
    void after_progress() { pause_ = first_pause; }

  private:
    static constexpr DWORD first_pause = 1; // milliseconds
    static constexpr DWORD longest_pause = 16;
    unsigned& notes_;
    DWORD pause_ = first_pause;
};

// A file opened for overlapped input keeps no position of its own, and a read of it must say
// where to read: it is read from its start. Returns what the read gave, or 0 at the end.
DWORD read_at(HANDLE file, char* data, DWORD size, std::uint64_t offset, DWORD& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(file, data, size, nullptr, &at) == 0 && GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        return 0;
    }
    if (GetOverlappedResult(file, &at, &got, TRUE) == 0) {
        error = GetLastError();
        return 0;
    }
    return got;
}

bool is_directory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle, &information) != 0 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

void open_standard_streams() {
    // A parent may start us without a standard handle: NULL, INVALID_HANDLE_VALUE, or a value
    // that is no handle of ours, closed before we started, which a handle opened later could come
    // to name. A missing input must read as empty, a missing output swallow what is written, as a
    // closed descriptor does on Linux.
    constexpr DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE null_device = nullptr;
    for (int fd = 0; fd < 3; ++fd) {
        HANDLE handle = GetStdHandle(names[fd]);
        DWORD flags = 0;
        if (handle == INVALID_HANDLE_VALUE || GetHandleInformation(handle, &flags) == 0) {
            if (null_device == nullptr) {
                null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
            }
            handle = null_device;
        }
        standard_handles[fd] = handle;
    }
}

void write_all(Stream stream, std::string_view bytes) {
    const HANDLE output = standard_handles[stream == Stream::output ? 1 : 2];
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    unsigned notes = 0;
    PipeWait wait(notes);
    while (size > 0) {
        constexpr std::size_t largest = std::size_t{1} << 30;
        DWORD written = 0;
        // A failure, a reader that has gone away (ERROR_NO_DATA) among them, is no concern of
        // the writer.
        if (WriteFile(output, data, static_cast<DWORD>(size < largest ? size : largest), &written,
                      nullptr) == 0) {
            return;
        }
        if (written == 0) {
            wait.before_next_try(output); // a non-blocking pipe with no room
            continue;
        }
        wait.after_progress();
        data += written;
        size -= written;
    }
}

std::string_view Input::next() {
    const HANDLE input = standard_handles[0];
    PipeWait wait(notes_);
    for (;;) {
        const bool into_start = !start_used_ && (notes_ & chunk_only) == 0;
        char* const buffer = into_start ? start_ : chunk;
        const auto size = static_cast<DWORD>(into_start ? sizeof start_ : sizeof chunk);
        DWORD got = 0;
        DWORD error = ERROR_SUCCESS;
        if ((notes_ & overlapped_file) != 0) {
            got = read_at(input, buffer, size, read_so_far_, error);
        } else if (ReadFile(input, buffer, size, &got, nullptr) == 0) {
            error = GetLastError();
        }
        if (error == ERROR_MORE_DATA) {
            error = ERROR_SUCCESS; // a message longer than the buffer: the rest comes next
        }
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
        if (error == ERROR_NO_DATA) {
            wait.before_next_try(input); // a non-blocking pipe with nothing yet
            continue;
        }
        if (error == ERROR_INVALID_PARAMETER && GetFileType(input) == FILE_TYPE_DISK) {
            // Refused as it stands: a file read past the cache takes only `chunk`, and one
            // opened for overlapped input only reads that say where.
            if (into_start) {
                notes_ |= chunk_only;
                continue;
            }
            if ((notes_ & overlapped_file) == 0) {
                notes_ |= overlapped_file;
                continue;
            }
        }
        if (error != ERROR_SUCCESS) {
            error_ = static_cast<int>(error);
            return {};
        }
        // The end of a file, of the null device, of a console's input; of a pipe from a POSIX
        // process under Wine too. The C runtime's read ends there as well.
        if (got == 0) return {};
        start_used_ = true;
        read_so_far_ += got;
        return {buffer, got};
    }
}

std::size_t read_failure_text(int error, char* out, std::size_t room) {
    const auto code = static_cast<DWORD>(error);
    // A folder fails a read as a device that cannot be read does: the handle tells them apart.
    const char* const text = code == ERROR_INVALID_FUNCTION && is_directory(standard_handles[0])
                                 ? "is a directory"
                                 : windows::error_text(code);
    std::size_t length = 0;
    for (; text[length] != '\0' && length < room; ++length)
        out[length] = text[length];
    return length;
}
