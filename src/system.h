// What the command needs of the system it runs on: the standard streams made safe to use, the
// input read to its end a piece at a time, all of a text written, and the text of a failed read.
// Each system's room implements it: src/posix (macOS, and Linux over the C library or over the
// layer in src/linux) and src/windows. Nothing here buffers or allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Opens each standard stream that is closed at start on the null device, before anything else
// runs: a closed input then reads as empty, what is written to a closed output is lost, and
// nothing the process opens later takes a closed stream's place.
void open_standard_streams();

// The streams the command writes to.
enum class Stream { output, error };

// Writes all of `bytes` to `stream`, in one call where the stream takes it whole. An interrupted
// or short write is carried on and a non-blocking stream is waited on; any other failure ends
// the write silently, since a reader that has gone away is no concern of the writer, and never
// ends the process.
void write_all(Stream stream, std::string_view bytes);

// Standard input, read to its end a piece at a time, in memory that is the same whatever the
// input's size. An interrupted read is retried and a non-blocking input is waited on.
class Input {
  public:
    // Its memory: a buffer of `start_size` bytes for a short request, then one of `chunk_size`
    // for the rest, the system's own, shared by every Input. A read takes at most both at once.
    static constexpr std::size_t start_size = 256;
    static constexpr std::size_t chunk_size = std::size_t{256} * 1024;

    // The next piece of the input, or an empty piece at its end or once a read has failed.
    std::string_view next();

    // After an empty piece: 0 at the end of the input, else the error of the read that failed.
    [[nodiscard]] int error() const { return error_; }

  private:
    // A short request fits here, on the stack that is already there, and so never touches a
    // page of the system's larger buffer.
    char start_[start_size];
    // What the read that filled `start_` left in the larger buffer, still to hand over, where a
    // system reads into both at once.
    [[maybe_unused]] std::size_t pending_ = 0;
    bool start_used_ = false;
    std::uint64_t read_so_far_ = 0;
    // The system's own notes on this input, such as a fallback it has taken.
    unsigned notes_ = 0;
    int error_ = 0;
};

// The system's text for an error of Input, in English and starting in lower case, as the
// message "invalid input: read /dev/stdin: TEXT" shows it: written to `out`, cut to `room`
// bytes. Returns its length.
std::size_t read_failure_text(int error, char* out, std::size_t room);
