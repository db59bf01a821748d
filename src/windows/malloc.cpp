// malloc for the helper's one allocation, the message of a failing run: from the process's heap.
// Nothing is freed, since the process ends next.

#include <cstdlib>
#include <windows.h>

extern "C" void* malloc(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}
