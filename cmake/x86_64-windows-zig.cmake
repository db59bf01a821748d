# Windows on x86-64, cross-built with Zig's clang (cmake/windows-zig.cmake), so that the Windows
# sources are held to clang as well as to mingw-w64's g++. Tests run under Wine, as for the
# mingw-w64 build (cmake/wine.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-zig.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
