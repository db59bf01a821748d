#include <unistd.h>

#include "system_call.h"

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    return layer::with_errno(layer::system_call(SYS_write, fd, data, size));
}
