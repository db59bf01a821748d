# macOS on 64-bit Arm, cross-built on Linux with Zig's compiler (ZIG, else `zig` on the PATH),
# which carries the Darwin headers, libc++ and a Mach-O linker. Nothing built so runs here: the
# tests are built, not discovered or run, and the hosted workflow runs them on macOS.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)

find_program(ZIG zig REQUIRED)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG)
# Zig's subcommands, each as one program, as CMake wants them. The compilers drop -Wl,-v, which
# CMake passes on Darwin to see what the linker links and Zig's linker refuses.
set(tools ${CMAKE_BINARY_DIR}/zig-tools)
set(drop_verbose_link [[for argument do
  shift
  [ "$argument" = -Wl,-v ] || set -- "$@" "$argument"
done
]])
foreach(tool "cc;cc -target aarch64-macos" "c++;c++ -target aarch64-macos" "ar;ar" "ranlib;ranlib")
  list(GET tool 0 name)
  list(GET tool 1 command)
  if(name MATCHES "^c")
    set(filter "${drop_verbose_link}")
  else()
    set(filter "")
  endif()
  file(WRITE ${tools}/${name} "#!/bin/sh\n${filter}exec '${ZIG}' ${command} \"$@\"\n")
  file(CHMOD ${tools}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER ${tools}/cc)
set(CMAKE_CXX_COMPILER ${tools}/c++)
set(CMAKE_AR ${tools}/ar)
set(CMAKE_RANLIB ${tools}/ranlib)
# Only install rules rewrite install names, and nothing is installed from this build.
set(CMAKE_INSTALL_NAME_TOOL true)

# Libraries and packages of the target only: the build machine's GoogleTest is built for Linux,
# so the source copy is built instead.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/no-target-root)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest lists a program's tests by running it: on macOS, when the tests run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
