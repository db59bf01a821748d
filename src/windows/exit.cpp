// _exit, with which the helper ends a failed request at once: mingw-w64's headers define the
// standard _Exit as a call of it.

#include <cstdlib>
#include <windows.h>

extern "C" void _exit(int status) {
    ExitProcess(static_cast<UINT>(status));
}
