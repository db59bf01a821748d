// The tests' side of the streams on Windows, where they are the standard handles alone: an end
// becomes the process's standard input or output through SetStdHandle.

#include "standard_streams.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "runner.h"
#include "system.h"

void close_end(End end) {
    CloseHandle(end);
}

Pipe::Pipe() {
    EXPECT_NE(CreatePipe(&read_end, &write_end, nullptr, 0), 0) << GetLastError();
}

long long write_some(End end, const char* data, std::size_t size) {
    DWORD written = 0;
    if (WriteFile(end, data, static_cast<DWORD>(size), &written, nullptr) == 0) return -1;
    return written;
}

void make_nonblocking(End end) {
    DWORD mode = PIPE_NOWAIT;
    check(SetNamedPipeHandleState(end, &mode, nullptr, nullptr) != 0, "PIPE_NOWAIT");
}

namespace {
DWORD handle_name(int standard) {
    return standard == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
}
} // namespace

AsStandard::AsStandard(End end, int standard)
    : standard_(standard), saved_(GetStdHandle(handle_name(standard))) {
    check(SetStdHandle(handle_name(standard), end) != 0, "SetStdHandle");
    open_standard_streams();
}

AsStandard::~AsStandard() {
    SetStdHandle(handle_name(standard_), saved_);
    open_standard_streams();
}

// Windows fails such a write with no signal: nothing to set or restore.
SigpipeIgnored::SigpipeIgnored() {}
SigpipeIgnored::~SigpipeIgnored() {}

const int not_open_for_reading = ERROR_ACCESS_DENIED;
const int is_a_directory = ERROR_INVALID_FUNCTION;

End opened_directory() {
    wchar_t folder[MAX_PATH];
    check(GetTempPathW(MAX_PATH, folder) != 0, "GetTempPathW");
    const HANDLE directory =
        CreateFileW(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return directory == INVALID_HANDLE_VALUE ? no_end : directory;
}

// A Windows pipe's write waits for its reader once the pipe is full, so none is full yet when its
// reader starts; and a pipe keeps the size it was made with.
std::size_t as_a_new_pipe(Pipe& /*pipe*/) {
    return 0;
}

std::optional<std::size_t> pipe_size(End /*end*/) {
    return std::nullopt;
}

std::optional<std::string> chunk_sized_pipe_refused() {
    return std::nullopt;
}
