# macOS on 64-bit Arm, cross-built on Linux with Zig's compiler (ZIG, else `zig` on the PATH),
# which carries the Darwin headers, libc++ and a Mach-O linker. Nothing built so runs here: the
# tests are built, not discovered or run, and the hosted workflow runs them on macOS.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
# The oldest macOS that runs on Arm, the first that the helper's users can have, and the one the
# wheel for pip names.
set(target aarch64-macos.11.0)

# The compilers drop -Wl,-v, which CMake passes on Darwin to see what the linker links and Zig's
# linker refuses.
include(${CMAKE_CURRENT_LIST_DIR}/zig-tools.cmake)
zig_tools(${target} [[for argument do
  shift
  [ "$argument" = -Wl,-v ] || set -- "$@" "$argument"
done
]])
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
zig_tool(strip "for argument do
  shift
  case $argument in -u | -r) ;; *) set -- \"$@\" \"$argument\" ;; esac
done
exec '${LLVM_STRIP}' \"$@\"
")
set(CMAKE_STRIP ${zig_tools}/strip)

# GoogleTest lists a program's tests by running it: on macOS, when the tests run.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
