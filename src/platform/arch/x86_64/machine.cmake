# This machine's names where the build needs them: the packages' architecture, as Debian and RPM
# name it.
set(machine_debian_architecture amd64)
set(machine_rpm_architecture x86_64)
