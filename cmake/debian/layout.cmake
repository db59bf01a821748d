# Run by CPack on each package's staging folder before it is packed: what a .deb holds beyond
# the install rules, laid out as Debian's tools expect (gzip -n: no time stamp in the files).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_CREDENTIALS_HELPER_DOC_DIR}")

execute_process(COMMAND ${GZIP} -9n "${root}/${CPACK_CREDENTIALS_HELPER_MAN_PAGE}"
                COMMAND_ERROR_IS_FATAL ANY)

# The licence goes where Debian looks for it.
file(RENAME "${doc}/LICENSE" "${doc}/copyright")

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in "${doc}/changelog" @ONLY NO_SOURCE_PERMISSIONS)
execute_process(COMMAND ${GZIP} -9n "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)

configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
               "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY NO_SOURCE_PERMISSIONS)
# Folders made here, as those the install rules make, have the same modes under any umask.
file(CHMOD "${root}/share/lintian" "${root}/share/lintian/overrides" PERMISSIONS OWNER_READ
     OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
