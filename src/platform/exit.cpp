#include <unistd.h>

#include "system_call.h"

extern "C" void _exit(int status) {
    for (;;)
        platform::system_call(SYS_exit_group, status);
}
