# What a Windows build installs: one folder, as a Windows user keeps a program unpacked from a
# .zip, holding the helper, its manual page as plain text and the licence, each with the name
# Windows opens it by.
install(TARGETS credentials-helper RUNTIME DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)

# Windows has no reader of manual pages: the configured page is rendered as ASCII text at build
# time, by groff (as man-db reads pages) or else mandoc, whichever the build machine has.
find_program(CREDENTIALS_HELPER_GROFF groff)
find_program(CREDENTIALS_HELPER_MANDOC mandoc)
if(CREDENTIALS_HELPER_GROFF)
  set(renderer ${CREDENTIALS_HELPER_GROFF} -man -T ascii -P -c)
elseif(CREDENTIALS_HELPER_MANDOC)
  set(renderer ${CREDENTIALS_HELPER_MANDOC} -man -T ascii)
else()
  message(STATUS "Neither groff nor mandoc found (MSYS2, Debian: package groff): the manual is "
                 "left out of the installed folder and the .zip")
  return()
endif()
set(manual_text ${PROJECT_BINARY_DIR}/credentials-helper.txt)
add_custom_command(
  OUTPUT ${manual_text}
  COMMAND ${CMAKE_COMMAND} "-DRENDERER=${renderer}"
          -DPAGE=${PROJECT_BINARY_DIR}/credentials-helper.1 -DTEXT=${manual_text}
          -P ${CMAKE_CURRENT_LIST_DIR}/manual-as-text.cmake
  DEPENDS ${PROJECT_BINARY_DIR}/credentials-helper.1 ${CMAKE_CURRENT_LIST_DIR}/manual-as-text.cmake
  COMMENT "Rendering the manual page as text" VERBATIM)
add_custom_target(manual_text ALL DEPENDS ${manual_text})
install(FILES ${manual_text} DESTINATION .)
