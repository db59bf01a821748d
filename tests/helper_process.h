// Runs the real helper binary as a client would, and collects what it did.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/types.h>
#include <utility>
#include <vector>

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

#ifdef _WIN32
// The longest argument a Windows command line holds beside the program's path and a verb: the
// line is at most 32,767 UTF-16 code units with its terminator.
inline constexpr std::size_t longest_argument = 32767 - 1 - 1024;
#else
// The longest single argument Linux passes, 128 KiB with its terminator.
inline constexpr std::size_t longest_argument = 128 * 1024 - 1;
#endif

// The status of a run whose limit (below) the system refused to set.
inline constexpr int limit_refused = 126;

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
    // Whether to find the peak of the helper's own memory, what it has written (through a small
    // launcher).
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

struct HelperOutcome {
    int status = -1;        // the exit status, or -1 when killed
    int signal = 0;         // the signal that killed it
    bool timed_out = false; // hung, and killed: the test has failed already
    std::string output;
    std::string error;
    // When measured, where the system can tell the helper's own figure; else why not.
    std::optional<long> peak_memory_kib;
    std::string memory_unknown_because;
    std::chrono::microseconds cpu_time{0}; // the helper's, as ChildOutcome counts it
};

// A helper that shows no sign of life for ten seconds, neither writing a byte nor taking input
// that write_all offers it, hangs: it is killed and the test fails, naming the run; that test's
// later runs are not started.
HelperOutcome run_helper(const HelperRun& run);

// Expects a run that ended by itself with `status` and exactly these bytes on each output.
void expect_outcome(const HelperOutcome& outcome, int status, const std::string& output,
                    const std::string& error);

// Shorthand for the common case: arguments and input bytes.
HelperOutcome run_helper(std::vector<std::string> arguments, std::string input = {});

#ifdef _WIN32
// A C runtime descriptor of `handle` (a HANDLE), which the test opened to hand the helper.
int descriptor_of(void* handle);
#endif

// Whether the system can hand the helper these arguments: on Windows, which passes them as
// UTF-16, only UTF-8 and the three-byte forms of lone surrogates can be.
#ifdef _WIN32
bool arguments_reach_the_helper(const std::vector<std::string>& arguments);
#else
inline bool arguments_reach_the_helper(const std::vector<std::string>& /*arguments*/) {
    return true;
}
#endif

// Writes all of `bytes` to `fd`; false when the reader has gone away first.
bool write_all(int fd, const std::string& bytes);

// Marks `fd` close-on-exec, so that no helper started later holds it, and returns it.
int close_on_exec(int fd);

#ifndef _WIN32
// A kind of local socket that keeps the bounds of each write.
struct MessageSocketType {
    int type;
    const char* name;
};

// Those of the sequenced-packet and datagram sockets that the system has: macOS, for one, has no
// local sequenced-packet sockets. Any other refusal to make one fails the test.
std::vector<MessageSocketType> message_socket_types();
#endif

// The two ends of a TCP connection over the loopback interface: {client, server}; {-1, -1} where
// the system has no loopback interface up.
std::pair<int, int> loopback_connection();

// Where the tests keep their scratch files: $TMPDIR, else /tmp.
std::string scratch_folder();

// A regular file holding `content`, open for reading and writing at offset 0; the caller closes it.
int file_with(const std::string& content);
