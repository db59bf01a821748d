// malloc for the helper's one allocation, the message of a failing run, whose size the
// arguments decide: one anonymous mapping each. Nothing is freed, since the process ends next.

#include <cstdlib>
#include <sys/mman.h>

#include "system_call.h"

extern "C" void* malloc(size_t size) noexcept {
    const long address = layer::system_call(SYS_mmap, nullptr, size, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return layer::system_call_failed(address) ? nullptr : reinterpret_cast<void*>(address);
}
