// _exit, with which the helper ends a failed request at once.

#include <cstdlib>
#include <windows.h>

extern "C" void _exit(int status) {
    ExitProcess(static_cast<UINT>(status));
}
