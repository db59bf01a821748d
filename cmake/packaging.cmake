# Packages of what the install rules install: `cmake --build build --target package` (or `cpack`
# in the build folder) writes a .zip on Windows, a .tar.gz elsewhere, and a .deb and an .rpm on
# Linux, each named with the version and the architecture; `--target package_source` writes the
# source release.
set(CPACK_PACKAGE_VENDOR "the credentials-helper authors")
set(CPACK_PACKAGE_CONTACT "the credentials-helper authors <credentials-helper@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "credentials helper that answers from canned credentials")
# Lines as Debian wraps them: a package's description is shown as it is written.
set(CPACK_PACKAGE_DESCRIPTION [[
A command-line credentials helper that a client program runs as a child
process, once per request, to get, store or forget the credentials of a
service host. It answers from a fixed set of canned credentials (a token, a
credential of another shape, a failure, nothing), exactly to the byte, so
that a client's handling of every kind of answer can be tested.
.
It keeps no state, writes no files, uses no network, and a request costs
0.34 to 0.37 times what an empty static C program costs.]])
set(CPACK_STRIP_FILES ON)
# Named for the system and the architecture as their users know them: Linux, macOS or Windows,
# and cmake/machines' name for that system, the same from a native build and a cross-build, which
# may name the processor otherwise (AMD64 or x86_64, arm64 or aarch64).
set(package_system ${CMAKE_SYSTEM_NAME})
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(package_system macOS)
endif()
if(machine_known)
  set(package_architecture ${machine_package_architecture})
else()
  set(package_architecture ${CMAKE_SYSTEM_PROCESSOR})
  message(STATUS "cmake/machines has no names for ${CMAKE_SYSTEM_PROCESSOR}: the packages are "
                 "named with it as it is, the .deb for the machine that packs it")
endif()
set(CPACK_PACKAGE_FILE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-${package_system}-${package_architecture}")
# Every package is reproducible: time stamps from the release date (cmake/release.cmake), and
# compressors that write no time stamp and the same bytes on every machine.
set(CPACK_CREDENTIALS_HELPER_RELEASE_EPOCH ${CREDENTIALS_HELPER_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-config.cmake)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_RPM_COMPRESSION_TYPE gzip)
# CPack's .tar.gz and .zip list each folder in the order the file system keeps it; GNU tar and
# Info-ZIP's zip can sort. CPack's .zip also dates its files in the packing machine's time zone
# and records the packing user's ids.
find_program(CREDENTIALS_HELPER_GNU_TAR NAMES gtar tar)
find_program(CREDENTIALS_HELPER_GZIP gzip)
set(gnu_tar_version "")
if(CREDENTIALS_HELPER_GNU_TAR)
  execute_process(COMMAND ${CREDENTIALS_HELPER_GNU_TAR} --version OUTPUT_VARIABLE gnu_tar_version
                  ERROR_QUIET)
endif()
if(gnu_tar_version MATCHES "GNU tar" AND CREDENTIALS_HELPER_GZIP)
  set(CPACK_CREDENTIALS_HELPER_GNU_TAR ${CREDENTIALS_HELPER_GNU_TAR})
  set(CPACK_CREDENTIALS_HELPER_GZIP ${CREDENTIALS_HELPER_GZIP})
else()
  message(STATUS "GNU tar or gzip not found: the .tar.gz files keep the file system's order of "
                 "files, which differs between machines")
endif()
if(WIN32)
  find_program(CREDENTIALS_HELPER_ZIP zip)
  if(CREDENTIALS_HELPER_ZIP)
    set(CPACK_CREDENTIALS_HELPER_ZIP ${CREDENTIALS_HELPER_ZIP})
  else()
    message(STATUS "zip not found (MSYS2, Debian: package zip): the .zip keeps the file system's "
                   "order of files, the packing machine's time zone and the packing user's ids")
  endif()
endif()
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sorted-archives.cmake)

# Windows users unpack a .zip; elsewhere a .tar.gz, and on Linux a .deb and an .rpm.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  find_program(CREDENTIALS_HELPER_RPMBUILD rpmbuild)
  if(CREDENTIALS_HELPER_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  else()
    message(STATUS "rpmbuild not found (Debian: package rpm): the .rpm is left out")
  endif()
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/member-modes.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The architecture of the binary, not of the machine that packs it, which CPack would ask dpkg
# for, as cmake/machines names it (CMakeLists.txt).
if(machine_known)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${machine_debian_architecture})
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${machine_rpm_architecture})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_CREDENTIALS_HELPER_DEBIAN_DATE "${CREDENTIALS_HELPER_DEBIAN_DATE}")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
# RPM separates paragraphs with an empty line where Debian writes a full stop.
string(REPLACE "\n.\n" "\n\n" CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rpm/changelog.in ${PROJECT_BINARY_DIR}/rpm-changelog @ONLY)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
set(CPACK_RPM_USER_FILELIST
    "%license /usr/share/licenses/${PROJECT_NAME}/LICENSE"
    "%doc /usr/${CMAKE_INSTALL_DOCDIR}/NEWS.md")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
    /usr/share/licenses)
# Installed where Fedora installs a package, not wherever the user asks.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The same stripped helper as in the other packages: rpmbuild strips nothing again.
set(CPACK_RPM_SPEC_INSTALL_POST /bin/true)
# rpmbuild's own records of the build: no host name, no clock, no .build-id links to own.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none")

# The .tar.gz holds what is installed as it is; the .deb and the .rpm are laid out as each
# distribution expects.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/layout.cmake
    ${CMAKE_CURRENT_LIST_DIR}/rpm/layout.cmake)
set(CPACK_CREDENTIALS_HELPER_MAN_PAGE ${CMAKE_INSTALL_MANDIR}/man1/credentials-helper.1)
set(CPACK_CREDENTIALS_HELPER_DOC_DIR ${CMAKE_INSTALL_DOCDIR})

# The source release: exactly the files git tracks, as committed, in a folder named with the
# version.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(CPACK_CREDENTIALS_HELPER_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# Filled from git by cmake/cpack-config.cmake when the source release is made.
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${PROJECT_BINARY_DIR}/source-release;/")

include(CPack)
