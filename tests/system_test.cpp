// What the system header does on every system: standard input read to its end whole, late or
// from a pipe kept full, and all of a text written to a pipe that takes a part at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "standard_streams.h"
#include "system.h"

namespace {

TEST(StandardInput, WaitsOnANonBlockingDescriptorForLateData) {
    Pipe pipe;
    make_nonblocking(pipe.read_end);
    std::thread writer([&] {
        for (const char* piece : {"late", " and ", "later"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_GT(write_some(pipe.write_end, piece, std::strlen(piece)), 0);
        }
        pipe.close_write_end();
    });
    EXPECT_EQ(read_everything(pipe.read_end).data, "late and later");
    writer.join();
}

// The pipe is empty when the reader starts, and full most of the time after: it meets EAGAIN and
// short reads alike.
TEST(StandardInput, ReadsExactlyWhatAWriterFillingANonBlockingPipeSends) {
    Pipe pipe;
    make_nonblocking(pipe.read_end);
    const std::string data = counter_bytes(std::size_t{8} << 20);
    [[maybe_unused]] const SigpipeIgnored sigpipe_ignored;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Pieces of many sizes, each written whole by the blocking write end.
        for (std::size_t at = 0, piece = 1; at < data.size();
             at += piece, piece = piece * 7 % 100003) {
            piece = std::min(piece, data.size() - at);
            ASSERT_EQ(write_some(pipe.write_end, data.data() + at, piece),
                      static_cast<long long>(piece));
        }
        pipe.close_write_end();
    });
    const ReadOutcome received = read_everything(pipe.read_end);
    pipe.close_read_end();
    writer.join();
    EXPECT_EQ(received.error, 0);
    EXPECT_EQ(first_difference(received.data, data), data.size());
}

// A writer that keeps the pipe full: once the input has passed a mebibyte, the reader enlarges the
// pipe under it where the system lets it, and the rest of the input must still arrive whole and in
// order.
TEST(StandardInput, ReadsALargeInputThroughAPipeWholeAndEnlargesThePipe) {
    Pipe pipe;
    if (const auto refused = chunk_sized_pipe_refused()) GTEST_SKIP() << *refused;
    const std::size_t capacity = as_a_new_pipe(pipe);
    const std::string data = counter_bytes(std::size_t{8} << 20);
    // Full before the reader starts: a pipe takes a write of what it holds without blocking.
    if (capacity > 0) {
        ASSERT_EQ(write_some(pipe.write_end, data.data(), capacity),
                  static_cast<long long>(capacity));
    }
    [[maybe_unused]] const SigpipeIgnored sigpipe_ignored;
    std::thread writer([&] {
        for (std::size_t at = capacity; at < data.size();) {
            const long long written =
                write_some(pipe.write_end, data.data() + at, data.size() - at);
            ASSERT_GT(written, 0);
            at += static_cast<std::size_t>(written);
        }
        pipe.close_write_end();
    });
    const ReadOutcome received = read_everything(pipe.read_end);
    if (const auto size = pipe_size(pipe.read_end)) {
        EXPECT_GT(*size, capacity);
    }
    pipe.close_read_end();
    writer.join();
    EXPECT_EQ(received.error, 0);
    EXPECT_EQ(first_difference(received.data, data), data.size());
}

TEST(StandardInput, ReportsOtherErrors) {
    Pipe pipe;
    EXPECT_EQ(read_everything(pipe.write_end).error, not_open_for_reading);
    const End directory = opened_directory();
    ASSERT_NE(directory, no_end);
    EXPECT_EQ(read_everything(directory).error, is_a_directory);
    close_end(directory);
}

// A write goes on where the last one stopped. The pipe takes a part at a time: from the start, or
// from a first write that finds room for one byte only, a byte short of what a new pipe holds
// (on Linux, where the write's odd byte goes into the pipe's last page).
TEST(WriteAll, CompletesOnANonBlockingPipeSmallerThanTheData) {
    struct Case {
        std::size_t already_there;
        std::size_t size;
    };
    for (const auto& [already_there, size] : {Case{0, 1}, Case{0, (std::size_t{4} << 20) + 1},
                                              Case{65535, (std::size_t{4} << 20) + 1}}) {
        Pipe pipe;
        make_nonblocking(pipe.write_end);
        const std::string before(already_there, '-');
        const std::string data = counter_bytes(size);
        std::string received;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            received = read_everything(pipe.read_end).data;
            // A reader that stopped early fails the writes left, rather than leave them waiting.
            pipe.close_read_end();
        });
        write_to(pipe.write_end, before);
        write_to(pipe.write_end, data);
        pipe.close_write_end();
        reader.join();
        EXPECT_EQ(first_difference(received, before + data), before.size() + data.size())
            << size << " bytes after " << already_there;
    }
}

} // namespace
