# x86-64 as the packages name its architecture: Debian's and RPM's names, and x86_64 in the
# .tar.gz's and the .zip's, on every system.
set(machine_debian_architecture amd64)
set(machine_rpm_architecture x86_64)
set(machine_package_architecture x86_64)
