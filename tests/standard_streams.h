// The tests' side of the system header's streams: a pipe of the system's own kind, one of its ends
// made the process's standard input or output while the system's code reads or writes it, and
// what a test needs to see that the bytes arrive whole. Each system's part is in its own folder.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
using End = void*; // a HANDLE
inline constexpr End no_end = nullptr;
#else
using End = int;
inline constexpr End no_end = -1;
#endif

void close_end(End end);

// A pipe, each end closed as it goes.
struct Pipe {
    End read_end = no_end;
    End write_end = no_end;
    Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe();
    void close_write_end();
    void close_read_end();
};

// What a write of a POSIX pipe would give: the bytes written, or -1.
long long write_some(End end, const char* data, std::size_t size);

// Makes the pipe end non-blocking: O_NONBLOCK, or on Windows PIPE_NOWAIT.
void make_nonblocking(End end);

// Makes `end` the process's standard input (0) or output (1) for as long as this lives, as the
// system's code reads and writes the standard streams alone.
class AsStandard {
  public:
    AsStandard(End end, int standard);
    AsStandard(const AsStandard&) = delete;
    AsStandard& operator=(const AsStandard&) = delete;
    ~AsStandard();

  private:
    int standard_;
    End saved_ = no_end;
};

// A writer to a reader that stops early sees its next write fail, rather than block for ever or
// end the process, while this lives (Windows has no SIGPIPE).
class SigpipeIgnored {
  public:
    SigpipeIgnored();
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
    ~SigpipeIgnored();

  private:
    [[maybe_unused]] void (*previous_)(int) = nullptr;
};

// Everything read from standard input, with the error that ended it, if any.
struct ReadOutcome {
    std::string data;
    int error = 0;
};

// Reads the process's standard input to its end through Input. Each piece is a sign of life: a
// read that hangs ends the test program after quiet_limit without a byte, naming the test.
// `after_each_piece` sees what has been read so far, after each piece the reader hands on.
ReadOutcome
read_standard_input(const std::function<void(const std::string&)>& after_each_piece = {});

// The same with `end` as standard input.
ReadOutcome read_everything(End end,
                            const std::function<void(const std::string&)>& after_each_piece = {});

// Writes all of `bytes` to `end`, as the system's code writes standard output.
void write_to(End end, std::string_view bytes);

// Successive 32-bit counters: no stretch of it repeats an earlier one, so a write that starts over
// or a read that loses or doubles a piece shows in the bytes.
std::string counter_bytes(std::size_t size);

// Where `received` first parts from `sent`: sent.size() when they are the same.
std::size_t first_difference(const std::string& received, const std::string& sent);

// The errors with which a read fails on this system: of an end not open for reading, and of a
// folder.
extern const int not_open_for_reading;
extern const int is_a_directory;

// A folder, opened for reading.
End opened_directory();

// A pipe as a client's is: where the system lets a pipe's size be set (Linux), `pipe` is set to
// the size a new pipe starts with, whatever this user's other pipes have left it. Returns what it
// takes before a writer waits for its reader: none where a write to a full pipe waits for its
// reader however little it holds (Windows).
std::size_t as_a_new_pipe(Pipe& pipe);

// The size of the pipe of `end`, where the system tells it (Linux), so that a test sees the
// reader enlarge it.
std::optional<std::size_t> pipe_size(End end);

// Why this user may not have a pipe that holds Input::chunk_size, where it may not: on Linux, an
// unprivileged user over its pipe quota or asking past the system's limit is refused, and the
// reader then reads through the pipe it has.
std::optional<std::string> chunk_sized_pipe_refused();
