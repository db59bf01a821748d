// The helper's entry point on Windows, in place of the C runtime's: no error dialog, the static
// initialisers, the command line split into UTF-8 arguments, then main, whose status ends the
// process.

#include <windows.h>

#include "command_line.h"

// main under another name, since C++ may not call main itself.
int program_main(int argc, char** argv) asm("main");

extern "C" {

// The linker's list of static initialisers, which GNU ld makes, and LLVM's linker in its MinGW
// mode: -1, the initialisers, then a null pointer. The helper has none, and one added later must
// still run, from the last to the first, as GNU's compilers order them.
extern void (*__CTOR_LIST__[])();

// GCC, and clang for x86-64, call __main at main's start for the C runtime to run the static
// initialisers there; clang for Arm calls nothing. The entry point runs them itself, on every
// machine, so this is left with nothing to do.
void __main() {}

[[noreturn]] void windows_entry() {
    // Whatever ends the process, no dialog waits for a user who is not there: a crash, or a
    // drive with no medium.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr)
        ++count;
    for (; count > 0; --count)
        __CTOR_LIST__[count]();
    const auto* const line = reinterpret_cast<const char16_t*>(GetCommandLineW());
    std::size_t units = 0;
    while (line[units] != u'\0')
        ++units;
    const HANDLE heap = GetProcessHeap();
    auto* const bytes =
        static_cast<char*>(HeapAlloc(heap, 0, windows::argument_bytes_limit(units)));
    auto** const argv = static_cast<char**>(
        HeapAlloc(heap, 0, windows::argument_count_limit(units) * sizeof(char*)));
    if (bytes == nullptr || argv == nullptr) ExitProcess(1);
    ExitProcess(
        static_cast<UINT>(program_main(windows::split_command_line(line, bytes, argv), argv)));
}

} // extern "C"
