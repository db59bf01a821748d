# Windows with Zig's clang for `aarch64-windows-gnu` or `x86_64-windows-gnu`, as
# CMAKE_SYSTEM_PROCESSOR (set by the toolchain file that includes this) names the machine:
# mingw-w64's headers and libraries (Zig's copy) under clang and LLVM's linker. Zig builds
# mingw-w64's C runtime and libc++ for the test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(target ${CMAKE_SYSTEM_PROCESSOR}-windows-gnu)

# A program linked with no C runtime (-nostdlib: the helper, over Kernel32 alone) is linked by
# cmake/zig-link-over-kernel32 instead of Zig's driver, which would not run LLVM's linker in its
# MinGW mode (which makes the list of static initialisers that the entry point runs), would ask
# for the C runtime's thread-local storage (_tls_index), and would write a time stamp and a
# debug database.
include(${CMAKE_CURRENT_LIST_DIR}/zig-tools.cmake)
set(link_over_kernel32 "'${CMAKE_CURRENT_LIST_DIR}/zig-link-over-kernel32' '${ZIG}'")
string(APPEND link_over_kernel32 " ${CMAKE_SYSTEM_PROCESSOR} '${zig_tools}/import-libraries'")
zig_tools(${target} "for argument do
  [ \"$argument\" = -nostdlib ] && exec ${link_over_kernel32} \"$@\"
done
")
# None of the libraries CMake links every Windows program with by default (user32, gdi32, ...):
# Zig's driver links what the C runtime needs, and the helper links Kernel32 alone.
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")
# Installing and packing strip the helper with Debian's llvm-strip (package llvm), which knows
# both machines' executables, where the build machine's strip knows only its own.
find_program(CMAKE_STRIP llvm-strip REQUIRED)
