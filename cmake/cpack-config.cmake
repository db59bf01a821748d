# Read by cpack before it makes each package, binary or source.

# Every time stamp in a package is the release date's, unless the packager's environment names
# another (https://reproducible-builds.org/specs/source-date-epoch/).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_CREDENTIALS_HELPER_RELEASE_EPOCH})
endif()

# Only the source release installs folders: there, exactly the files git tracks, with the modes
# git records, whatever the clone holds besides and whatever the umask. It is the commit's: a
# clone with changes to tracked files is refused, as the release would hold what no commit does.
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()
endif()
set(source ${CPACK_CREDENTIALS_HELPER_SOURCE_DIR})
list(GET CPACK_INSTALLED_DIRECTORIES 0 stage)
find_program(GIT git)
if(NOT GIT OR NOT EXISTS ${source}/.git)
  message(FATAL_ERROR "The source release is made from a git clone; ${source} is none")
endif()
execute_process(COMMAND ${GIT} -C ${source} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
  message(FATAL_ERROR "The source release is made from the commit, and ${source} has changes to "
                      "tracked files; commit or stash them:\n${changes}")
endif()
execute_process(COMMAND ${GIT} -C ${source} -c core.quotePath=true ls-files --stage
                OUTPUT_VARIABLE tracked OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
string(REPLACE "\n" ";" tracked "${tracked}")
foreach(entry IN LISTS tracked)
  if(NOT entry MATCHES "^(100644|100755) [0-9a-f]+ 0\t([^\"]+)$")
    message(FATAL_ERROR "git ls-files: \"${entry}\" is not a plain file with a plain name")
  endif()
  set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(CMAKE_MATCH_1 STREQUAL "100755")
    list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  set(file ${CMAKE_MATCH_2})
  get_filename_component(folder ${stage}/${file} DIRECTORY)
  file(COPY ${source}/${file} DESTINATION ${folder} FILE_PERMISSIONS ${permissions})
endforeach()
