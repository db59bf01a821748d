// Runs the real helper binary as a client would, through run_child, and what the tests hand it as
// its streams.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/types.h>
#include <utility>
#include <vector>

#include "runner.h"

// The helper is built with the tests' flags: sanitized when they are.
#if defined(__SANITIZE_ADDRESS__)
#define HELPER_UNDER_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELPER_UNDER_ADDRESS_SANITIZER
#endif
#endif

// Hand this as a descriptor to start the helper with that stream closed (on Windows, with no
// handle: NULL).
inline constexpr int closed_stream = -1;
#ifdef _WIN32
// On Windows, the other ways a handle is missing: INVALID_HANDLE_VALUE, and a value that names no
// handle of the helper's, as a handle closed before it started leaves.
inline constexpr int invalid_handle = -2;
inline constexpr int stale_handle = -3;
#endif

// Each way this system can start the helper without one of its streams.
struct MissingStream {
    int fd;
    const char* name;
};
inline constexpr MissingStream missing_streams[] = {
    {closed_stream, "closed"},
#ifdef _WIN32
    {invalid_handle, "INVALID_HANDLE_VALUE"},
    {stale_handle, "a stale handle"},
#endif
};

#ifdef _WIN32
// The longest argument a Windows command line holds beside the program's path and a verb: the
// line's limit in UTF-16 code units, less its terminator and room for the two.
inline constexpr std::size_t longest_argument = 32767 - 1 - 1024;
#else
// The longest single argument Linux passes (MAX_ARG_STRLEN), less its terminator.
inline constexpr std::size_t longest_argument = 128 * 1024 - 1;

// The status of a run whose limit (below) the system refused to set.
inline constexpr int limit_refused = 126;
#endif

struct HelperRun {
    // The helper binary under test unless another build of it is named.
    std::string program = HELPER_PATH;
    std::vector<std::string> arguments; // after the program name
    // Standard input is a pipe carrying `input`, or what `feed` writes to it, unless
    // `input_fd` names a descriptor to hand over instead. `feed` runs on a thread of its own and
    // is told the helper's process id.
    std::string input;
    std::function<void(int fd, pid_t helper)> feed;
    bool nonblocking_input = false;
    std::optional<int> input_fd;
    // Standard output and error are captured unless a descriptor is given, through pipes that
    // are non-blocking if asked.
    std::optional<int> output_fd;
    std::optional<int> error_fd;
    bool nonblocking_output = false;
    // Whether to find the peak of the helper's own memory, what it has written (through the
    // launcher peak_memory.cpp).
    bool measure_memory = false;
#ifdef _WIN32
    // The command line after the program's path, as given, in place of `arguments`: for the
    // lines a client's library would never write.
    std::optional<std::wstring> raw_arguments;
#else
    // A stack limit for the helper, in bytes, as containers and some runners set one.
    std::optional<rlim_t> stack_limit;
    // A limit on the helper's address space, in bytes, to leave it short of memory.
    std::optional<rlim_t> address_space_limit;
    // Start the helper with no environment, so that the test's own does not take up its stack.
    bool empty_environment = false;
#endif
};

// Runs the helper to its end, through run_child.
Outcome run_helper(const HelperRun& run);

// Shorthand for the common case: arguments and input bytes.
Outcome run_helper(std::vector<std::string> arguments, std::string input = {});

// Whether the system can hand the helper these arguments: on Windows, which passes them as
// UTF-16, only UTF-8 and the three-byte forms of lone surrogates can be.
bool arguments_reach_the_helper(const std::vector<std::string>& arguments);

// Writes all of `bytes` to `fd`, each piece a sign of life; false when the reader has gone away
// first.
bool write_all(int fd, const std::string& bytes);

// Marks `fd` close-on-exec, so that no helper started later holds it, and returns it.
int close_on_exec(int fd);

// A pipe {read end, write end}, close-on-exec, that holds little on Windows, so that a long
// message fills it as it fills a POSIX system's pipe.
bool make_pipe(int ends[2]);

// Makes the pipe end `fd` non-blocking: O_NONBLOCK, or on Windows PIPE_NOWAIT.
void set_nonblocking(int fd);

// A regular file holding `content`, open for reading and writing at offset 0; the caller closes it.
int file_with(const std::string& content);

// Descriptors whose every read fails, on every system alike: the null device opened for writing
// alone, and a folder. The caller closes them.
int null_device_for_writing();
int opened_folder();

// The size of a page of memory, in KiB.
long page_kib();

// A kind of stream that keeps the bounds of each write: its reader takes each as a message of its
// own. Local sockets, sequenced-packet and datagram, as far as the system has them (macOS, for
// one, has no local sequenced-packet sockets), or on Windows a pipe in message mode.
struct MessageStreamKind {
    int type;
    const char* name;
    std::size_t longest; // the longest message it carries whole
};
std::vector<MessageStreamKind> message_stream_kinds();

// macOS's default limit on a local datagram, past which a send is refused: a test that sends a
// longer one accepts that refusal.
inline constexpr std::size_t macos_datagram_limit = 2048;

// A stream of `kind` to hand the helper.
class MessageStream {
  public:
    explicit MessageStream(const MessageStreamKind& kind);
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;
    ~MessageStream();
    // The end to hand the helper.
    [[nodiscard]] int helper_end() const;
    // Each message written at the helper's end, once the helper has exited.
    std::vector<std::string> messages();

  private:
    struct Ends; // each system's
    std::unique_ptr<Ends> ends_;
};

#ifdef _WIN32
// A C runtime descriptor of `handle` (a HANDLE), which the test opened to hand the helper.
int descriptor_of(void* handle);
#else
// The messages waiting on a socket that keeps the bounds of each write, until none is left or the
// peer has shut down; for a child that has ended, everything it wrote there.
std::vector<std::string> messages_waiting(int fd);

// The two ends of a TCP connection over the loopback interface: {client, server}; {-1, -1} where
// the system has no loopback interface up.
std::pair<int, int> loopback_connection();

// Where the tests keep their scratch files: $TMPDIR, else /tmp.
std::string scratch_folder();
#endif
