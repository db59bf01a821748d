# Run by CPack after it packs: each .tar.gz it wrote, binary or source, and each .zip, written
# again with its entries in name order, where CPack keeps the order in which the file system lists
# a folder, which differs between machines. Owners, modes and time stamps are made the same
# everywhere; each is left as CPack wrote it where its tool was not found (cmake/packaging.cmake).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$" AND CPACK_CREDENTIALS_HELPER_GNU_TAR)
    set(kind tar)
  elseif(package MATCHES "\\.zip$" AND CPACK_CREDENTIALS_HELPER_ZIP)
    set(kind zip)
  else()
    continue()
  endif()
  set(unpacked "${CPACK_TOPLEVEL_DIRECTORY}/sorted-archive")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
  if(kind STREQUAL "tar")
    file(GLOB top RELATIVE "${unpacked}" "${unpacked}/*")
    execute_process(
      COMMAND ${CPACK_CREDENTIALS_HELPER_GNU_TAR} --create --format=gnu --sort=name --owner=0
              --group=0 --numeric-owner --mode=u+rwX,go=rX --mtime=@$ENV{SOURCE_DATE_EPOCH} ${top}
      COMMAND ${CPACK_CREDENTIALS_HELPER_GZIP} -9n
      WORKING_DIRECTORY "${unpacked}" OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
  else()
    # The files alone, in name order as file(GLOB) lists them, no folders, without the extra
    # fields that hold owners and exact times; each dated by the time stamp CPack gave it, which
    # a .zip writes as a local time: UTC's.
    file(GLOB_RECURSE files RELATIVE "${unpacked}" "${unpacked}/*")
    foreach(file IN LISTS files)
      set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      if(file MATCHES "\\.exe$")
        list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
      endif()
      file(CHMOD "${unpacked}/${file}" PERMISSIONS ${permissions})
    endforeach()
    file(REMOVE "${package}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${CPACK_CREDENTIALS_HELPER_ZIP} -X -D -9 -q
              "${package}" ${files}
      WORKING_DIRECTORY "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
