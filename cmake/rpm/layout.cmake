# Run by CPack on each package's staging folder before it is packed: the .rpm laid out as Fedora
# lays out a package, its manual page compressed (gzip -n: no time stamp in the file) and its
# licence where %license files go.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
  return()
endif()
find_program(GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

execute_process(COMMAND ${GZIP} -9n "${root}/${CPACK_CREDENTIALS_HELPER_MAN_PAGE}"
                COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY "${root}/share/licenses/${CPACK_PACKAGE_NAME}")
# As the folders the install rules make, the same mode under any umask.
file(CHMOD "${root}/share/licenses/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME "${root}/${CPACK_CREDENTIALS_HELPER_DOC_DIR}/LICENSE"
     "${root}/share/licenses/${CPACK_PACKAGE_NAME}/LICENSE")
