// Raw access to the three standard streams: no buffering, no allocation.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Opens every closed standard descriptor on the null device, so that later reads and writes on
// 0, 1 and 2 never reach a descriptor opened for something else.
void prepare_standard_streams();

// Writes all of `size` bytes, normally in one call. Retries an interrupted or short write and
// waits on a non-blocking descriptor; gives up silently on any other error, since a reader that
// has gone away is no concern of the writer. Ignores SIGPIPE from then on, so that such a reader
// makes the write fail rather than kill the process.
void write_fully(int fd, const char* data, std::size_t size);

// Reads the next bytes into `buffer`: returns how many (0 at end of input), or -errno on failure.
// An interrupted read is retried and a non-blocking descriptor is waited on, so EINTR and
// EAGAIN never reach the caller.
ssize_t read_some(int fd, char* buffer, std::size_t capacity);
