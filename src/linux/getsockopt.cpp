#include <sys/socket.h>

#include "system_call.h"

extern "C" int getsockopt(int fd, int level, int name, void* value, socklen_t* size) {
    return static_cast<int>(
        layer::with_errno(layer::system_call(SYS_getsockopt, fd, level, name, value, size)));
}
