# cmake -DRENDERER=COMMAND -DPAGE=FILE -DTEXT=FILE -P manual-as-text.cmake: the manual page
# PAGE rendered as plain text into TEXT by COMMAND (a list: groff or mandoc, reading the page on
# its standard input and writing ASCII), without the backspaces by which a terminal's device
# overstrikes bold and underlined letters. A warning about the page fails the build.
execute_process(COMMAND ${RENDERER} INPUT_FILE ${PAGE} OUTPUT_VARIABLE text ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${RENDERER} could not render ${PAGE} (${status}):\n${warnings}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE "[^${backspace}]${backspace}" "" text "${text}")
file(WRITE ${TEXT} "${text}")
