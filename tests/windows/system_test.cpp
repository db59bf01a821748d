// What the system header does on Windows alone: a file opened for overlapped input, a pipe whose
// reader has gone, and standard handles that are missing.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "runner.h"
#include "standard_streams.h"
#include "system.h"

namespace {

// A file opened for overlapped input keeps no position: each read says where, in two halves, so a
// file past 4 GiB shows a high half lost. Sparse, so that it costs no disk; its first and last
// pages differ from each other and from the zeros between, so that a read that starts over or
// skips shows, and the file is cut short once more than it holds has come, so that a reader that
// starts over ends.
TEST(StandardInput, ReadsAFileOpenedForOverlappedInputPastFourGibibytes) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(GetTempFileNameW(folder, L"chl", 0, path), 0U);
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE writing = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD returned = 0;
    if (DeviceIoControl(writing, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) ==
        0) {
        const DWORD error = GetLastError();
        CloseHandle(writing);
        GTEST_SKIP() << "the temporary folder's file system has no sparse files (error " << error
                     << ")";
    }
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t size = (std::uint64_t{4} << 30) + page;
    const std::string pages = counter_bytes(2 * page);
    const std::string head = pages.substr(0, page);
    const std::string tail = pages.substr(page);
    const auto write_at = [&](std::uint64_t at, const std::string& bytes) {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(at);
        DWORD written = 0;
        return SetFilePointerEx(writing, position, nullptr, FILE_BEGIN) != 0 &&
               WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) != 0 &&
               written == bytes.size();
    };
    ASSERT_TRUE(write_at(0, head) && write_at(size - page, tail)) << GetLastError();
    const HANDLE file = CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();

    std::uint64_t received = 0;
    std::optional<std::uint64_t> first_difference;
    const std::string zeros(std::size_t{1} << 20, '\0');
    auto take = [&](const char* data, std::size_t got) {
        for (std::size_t i = 0; i < got && !first_difference;) {
            const std::uint64_t at = received + i;
            if (at >= page && at < size - page) {
                const std::size_t run = static_cast<std::size_t>(
                    std::min<std::uint64_t>({got - i, size - page - at, zeros.size()}));
                if (std::memcmp(data + i, zeros.data(), run) != 0) first_difference = at;
                i += run;
            } else {
                const char expected = at < page   ? head[at]
                                      : at < size ? tail[at - (size - page)]
                                                  : '\0';
                if (at >= size || data[i] != expected) first_difference = at;
                ++i;
            }
        }
        received += got;
        if (received > size) {
            ASSERT_TRUE(write_at(0, "") && SetEndOfFile(writing) != 0) << GetLastError();
        }
    };
    {
        const AsStandard input_from(file, 0);
        run_watched("reading the file", [&] {
            Input input;
            for (std::string_view piece = input.next(); !piece.empty(); piece = input.next()) {
                take(piece.data(), piece.size());
                note_sign_of_life();
            }
            EXPECT_EQ(input.error(), 0);
        });
    }
    EXPECT_EQ(received, size);
    EXPECT_FALSE(first_difference) << "the first byte read wrong is at " << *first_difference;
    CloseHandle(file);
    CloseHandle(writing);
}

// Windows fails a write to a pipe whose reader has gone (ERROR_NO_DATA), and write_all must
// return rather than retry it.
TEST(WriteAll, AWriteToAVanishedReaderFailsInsteadOfKilling) {
    Pipe pipe;
    pipe.close_read_end();
    run_watched("a write to a pipe without reader", [&] { write_to(pipe.write_end, "x"); });
}

// A stream is missing as a handle of NULL or INVALID_HANDLE_VALUE: a missing input reads as
// empty, a missing output takes what is written, and each present stream stays the pipe it was.
TEST(OpenStandardStreams, OpensExactlyTheClosedStreamsOnTheNullDevice) {
    constexpr DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const auto everything_in = [](End read_end) {
        std::string bytes;
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
            bytes.append(buffer, got);
        return bytes;
    };
    for (int missing_set = 0; missing_set < 8; ++missing_set) {
        for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
            const std::string which =
                std::string("missing:") + ((missing_set & 1) != 0 ? " 0" : "") +
                ((missing_set & 2) != 0 ? " 1" : "") + ((missing_set & 4) != 0 ? " 2" : "") +
                (missing == nullptr ? ", as NULL" : ", as invalid");
            Pipe pipes[3];
            for (int fd = 0; fd < 3; ++fd) {
                const End end = fd == 0 ? pipes[fd].read_end : pipes[fd].write_end;
                ASSERT_NE(SetStdHandle(names[fd], ((missing_set >> fd) & 1) != 0 ? missing : end),
                          0);
            }
            open_standard_streams();
            ASSERT_EQ(write_some(pipes[0].write_end, "in", 2), 2);
            pipes[0].close_write_end();
            write_all(Stream::output, "out");
            write_all(Stream::error, "err");
            pipes[1].close_write_end();
            pipes[2].close_write_end();
            const ReadOutcome input = read_standard_input();
            EXPECT_EQ(input.error, 0) << which;
            EXPECT_EQ(input.data, (missing_set & 1) != 0 ? "" : "in") << which;
            EXPECT_EQ(everything_in(pipes[1].read_end), (missing_set & 2) != 0 ? "" : "out")
                << which;
            EXPECT_EQ(everything_in(pipes[2].read_end), (missing_set & 4) != 0 ? "" : "err")
                << which;
        }
    }
}

} // namespace
