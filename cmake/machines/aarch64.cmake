# 64-bit Arm as the packages name its architecture: Debian's and RPM's names, and in the
# .tar.gz's and the .zip's as each system's users know it, aarch64 on Linux and arm64 elsewhere.
set(machine_debian_architecture arm64)
set(machine_rpm_architecture aarch64)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(machine_package_architecture aarch64)
else()
  set(machine_package_architecture arm64)
endif()
