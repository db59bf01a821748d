#include <cstdlib>

#include "system_call.h"

extern "C" void _Exit(int status) noexcept {
    for (;;)
        layer::system_call(SYS_exit_group, status);
}
