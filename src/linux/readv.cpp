#include <sys/uio.h>

#include "system_call.h"

extern "C" ssize_t readv(int fd, const iovec* pieces, int count) {
    return layer::with_errno(layer::system_call(SYS_readv, fd, pieces, count));
}
