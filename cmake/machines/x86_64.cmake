# x86-64 as the packages name its architecture: Debian's and RPM's names.
set(machine_debian_architecture amd64)
set(machine_rpm_architecture x86_64)
