# 64-bit Arm as the packages name its architecture: Debian's and RPM's names.
set(machine_debian_architecture arm64)
set(machine_rpm_architecture aarch64)
