// The process entry point: the kernel starts the program at _start with the stack pointer on the
// argument count, followed by the argument vector. main's return value is the exit status.
//
// _start is in assembly, one for each machine (start.h), since C++ may not call main. It seeds
// the stack protector's guard first, before any function that may be protected starts, in builds
// whose code the protector guards; then it runs the static initialisers and main, and hands
// main's return value to _Exit.
//
// Static initialisers are run, from .init_array, before main: the helper has none today, and
// one added later must still run. One with a destructor cannot link, since destructors at exit
// would need __cxa_atexit, which this layer does not provide.

#include <cstdint>

#include "start.h"

extern "C" {

// Placed around .init_array by the linker's default script.
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();

void run_static_initialisers() {
    // Compared as numbers: the two symbols name different objects as far as C++ can tell.
    const auto end = reinterpret_cast<std::uintptr_t>(__init_array_end);
    for (auto at = reinterpret_cast<std::uintptr_t>(__init_array_start); at < end;
         at += sizeof(void (*)()))
        (*reinterpret_cast<void (*const*)()>(at))();
}

} // extern "C"
