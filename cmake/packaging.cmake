# Packages of what the install rules install: `cmake --build build --target package` writes a
# .tar.gz everywhere and a .deb on Linux, both named with the version and the architecture.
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
It keeps no state, writes no files, uses no network, and a run costs no more
than that of an empty static C program.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR TGZ DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The architecture of the binary, not of the machine that packs it, which CPack would ask dpkg for.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# The .tar.gz holds what is installed as it is; the .deb is laid out as Debian expects.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/layout.cmake)
set(CPACK_CREDENTIALS_HELPER_MAN_PAGE ${CMAKE_INSTALL_MANDIR}/man1/credentials-helper.1)
set(CPACK_CREDENTIALS_HELPER_DOC_DIR ${CMAKE_INSTALL_DOCDIR})

include(CPack)
