# x86-64 as Windows names it to a build on Windows.
include(${CMAKE_CURRENT_LIST_DIR}/x86_64.cmake)
