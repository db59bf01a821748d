# Zig's compiler (ZIG, else `zig` on the PATH) as the programs CMake wants: zig_tools(TARGET
# FILTER) writes cc and c++ for TARGET, ar and ranlib into the build folder's zig-tools/ and makes
# them the toolchain's. FILTER is shell code that the compilers run first, to change their
# arguments ("$@") or run something else in Zig's place.
find_program(ZIG zig REQUIRED)
# Zig keeps what it builds for the target (libc++ and the C runtime among it) in its caches: in the
# build folder, the same one for the checks that configuring compiles.
if(NOT zig_cache)
  set(zig_cache ${CMAKE_BINARY_DIR}/zig-cache)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG zig_cache)
set(zig_tools ${CMAKE_BINARY_DIR}/zig-tools)

# Writes the executable script `name` of zig_tools with the shell code `body`.
function(zig_tool name body)
  file(WRITE ${zig_tools}/${name} "#!/bin/sh\n${body}")
  file(CHMOD ${zig_tools}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

macro(zig_tools target filter)
  set(zig_environment
      "export ZIG_GLOBAL_CACHE_DIR='${zig_cache}' ZIG_LOCAL_CACHE_DIR='${zig_cache}'\n")
  zig_tool(cc "${zig_environment}${filter}exec '${ZIG}' cc -target ${target} \"$@\"\n")
  zig_tool(c++ "${zig_environment}${filter}exec '${ZIG}' c++ -target ${target} \"$@\"\n")
  zig_tool(ar "${zig_environment}exec '${ZIG}' ar \"$@\"\n")
  zig_tool(ranlib "${zig_environment}exec '${ZIG}' ranlib \"$@\"\n")
  set(CMAKE_C_COMPILER ${zig_tools}/cc)
  set(CMAKE_CXX_COMPILER ${zig_tools}/c++)
  set(CMAKE_AR ${zig_tools}/ar)
  set(CMAKE_RANLIB ${zig_tools}/ranlib)
endmacro()

# Libraries and packages of the target only: the build machine's GoogleTest is built for Linux,
# so the source copy is built instead.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_BINARY_DIR}/no-target-root)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
