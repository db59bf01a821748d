# The release: its version is project()'s, its date that of the latest heading of NEWS.md,
# "## VERSION (YYYY-MM-DD)", the one place it is written. The manual page, both packages'
# changelogs and every time stamp in the packages take it from here, so that the same commit
# gives the same bytes at any time.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md latest_release REGEX "^## " LIMIT_COUNT 1)
if(NOT latest_release MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
  message(FATAL_ERROR "NEWS.md's first \"## \" heading is \"${latest_release}\", "
                      "not \"## VERSION (YYYY-MM-DD)\"")
endif()
set(news_version ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_2})
set(month ${CMAKE_MATCH_3})
set(day ${CMAKE_MATCH_4})
if(NOT news_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md's latest release is ${news_version}, project() says ${PROJECT_VERSION}")
endif()
set(CREDENTIALS_HELPER_RELEASE_DATE "${year}-${month}-${day}")

# Seconds since 1970 at midnight UTC of that day (days from the civil date, Gregorian calendar,
# counting years from March so that the leap day comes last).
math(EXPR month_from_march "(${month} + 9) % 12")
math(EXPR march_year "${year} - (12 - ${month}) / 10")
math(EXPR days "365 * ${march_year} + ${march_year} / 4 - ${march_year} / 100 + ${march_year} / 400
                + (153 * ${month_from_march} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR CREDENTIALS_HELPER_RELEASE_EPOCH "${days} * 86400")

# The date as each changelog writes it; string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(packagers_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CREDENTIALS_HELPER_RELEASE_EPOCH})
string(TIMESTAMP checked_date "%Y-%m-%d" UTC)
string(TIMESTAMP CREDENTIALS_HELPER_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP CREDENTIALS_HELPER_RPM_DATE "%a %b %d %Y" UTC)
if(packagers_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${packagers_epoch}")
endif()
if(NOT checked_date STREQUAL CREDENTIALS_HELPER_RELEASE_DATE)
  message(FATAL_ERROR "NEWS.md's release date ${CREDENTIALS_HELPER_RELEASE_DATE} is no calendar day")
endif()
message(STATUS "Release ${PROJECT_VERSION} of ${CREDENTIALS_HELPER_RELEASE_DATE}")

# What reproducible builds ask of the build itself: no build folder's path in what it compiles
# (debug information, __FILE__), and folders installed with the same modes under any umask.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
