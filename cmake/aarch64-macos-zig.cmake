# macOS on 64-bit Arm, cross-built on Linux with Zig's compiler (ZIG, else `zig` on the PATH),
# which carries the Darwin headers, libc++ and a Mach-O linker. Nothing built so runs here: the
# tests are built, not discovered or run, and the hosted workflow runs them on macOS.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
# The oldest macOS that runs on Arm, the first that the helper's users can have, and the one the
# wheel for pip names.
set(target aarch64-macos.11.0)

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
foreach(tool "cc;cc -target ${target}" "c++;c++ -target ${target}" "ar;ar" "ranlib;ranlib")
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
# Zig's linker records the path of each object it links that holds debug information (in the
# build folder, Zig's caches and its own folder) and hashes the file into the executable's UUID:
# leaving the debug records out (-S) gives the same helper from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,-S)
# The helper links none of the project's libraries and has no rpath: install rules have no
# install name to rewrite.
set(CMAKE_INSTALL_NAME_TOOL true)
# Installing and packing strip the helper as Apple's strip is asked (-u -r), which Debian's
# llvm-strip (package llvm) refuses: it strips the symbols whole and signs the helper again, as
# macOS on Arm runs nothing unsigned.
find_program(LLVM_STRIP llvm-strip REQUIRED)
file(WRITE ${tools}/strip "#!/bin/sh
for argument do
  shift
  case $argument in -u | -r) ;; *) set -- \"$@\" \"$argument\" ;; esac
done
exec '${LLVM_STRIP}' \"$@\"
")
file(CHMOD ${tools}/strip PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_STRIP ${tools}/strip)

# Libraries and packages of the target only: the build machine's GoogleTest is built for Linux,
# so the source copy is built instead.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/no-target-root)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest lists a program's tests by running it: on macOS, when the tests run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
