# Windows on 64-bit Arm, cross-built with Zig's clang (cmake/windows-zig.cmake). Nothing built so
# runs here: the tests are built, not discovered or run; the hosted workflow runs them on Windows
# on Arm.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-zig.cmake)

# GoogleTest lists a program's tests by running it: on Windows, when the tests run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
