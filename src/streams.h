// Raw access to the three standard streams: no buffering, no allocation. Descriptors 0, 1 and 2
// name them on every system; on Windows they are the process's standard handles (src/windows).
#pragma once

#include <cstddef>
#include <cstring>

// Opens every closed standard descriptor on the null device, so that later reads and writes on
// 0, 1 and 2 never reach a descriptor opened for something else.
void prepare_standard_streams();

// Writes all of `size` bytes, normally in one call. Retries an interrupted or short write and
// waits on a non-blocking descriptor; gives up silently on any other error, since a reader that
// has gone away is no concern of the writer. Ignores SIGPIPE from then on, so that such a reader
// makes the write fail rather than kill the process.
void write_fully(int fd, const char* data, std::size_t size);

// Reads `fd` to its end and hands what it reads to `take(context, data, size)`, in order. Returns
// 0, or the errno of a read that failed. An interrupted read is retried and a non-blocking
// descriptor is waited on, so EINTR and EAGAIN never reach the caller. On Linux, a pipe that a
// read finds full once the input has passed a mebibyte is enlarged, so that a large input
// arrives in large pieces.
int read_to_end(int fd, void (*take)(void* context, const char* data, std::size_t size),
                void* context);

// The system's description of an error that read_to_end returned, in English: the C library's,
// or on Windows a table of the helper's own, in lower case whatever the system's language.
#ifdef _WIN32
const char* read_error_text(int error);
#else
inline const char* read_error_text(int error) {
    return std::strerror(error);
}
#endif

// The same, handing each piece to `take(data, size)`.
template <class Take> int read_to_end(int fd, Take& take) {
    return read_to_end(
        fd,
        [](void* context, const char* data, std::size_t size) {
            (*static_cast<Take*>(context))(data, size);
        },
        &take);
}
