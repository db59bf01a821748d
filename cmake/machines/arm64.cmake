# 64-bit Arm as macOS names it, and as Windows does (ARM64, which its file system finds here too).
include(${CMAKE_CURRENT_LIST_DIR}/aarch64.cmake)
