# Run by CPack after it packs: each .tar.gz it wrote, binary or source, written again with its
# entries in name order, where CPack keeps the order in which the file system lists a folder,
# which differs between machines. Owners, modes and time stamps are made the same everywhere.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(unpacked "${CPACK_TOPLEVEL_DIRECTORY}/sorted-archive")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
  file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
  execute_process(
    COMMAND ${CPACK_CREDENTIALS_HELPER_GNU_TAR} --create --format=gnu --sort=name --owner=0
            --group=0 --numeric-owner --mode=u+rwX,go=rX --mtime=@$ENV{SOURCE_DATE_EPOCH} ${top}
    COMMAND ${CPACK_CREDENTIALS_HELPER_GZIP} -9n
    WORKING_DIRECTORY "${unpacked}" OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
