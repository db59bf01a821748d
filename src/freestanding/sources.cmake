# What the systems with no C library build from src/freestanding, each with its own flags: the
# memory functions and strlen, which the helper calls and the compilers emit calls to, and the
# decimal text of a number, for the texts that carry one.
set(freestanding_folder ${CMAKE_CURRENT_LIST_DIR})
set(freestanding_memory_sources
    ${freestanding_folder}/memcmp.cpp
    ${freestanding_folder}/memcpy.cpp
    ${freestanding_folder}/memmove.cpp
    ${freestanding_folder}/memset.cpp
    ${freestanding_folder}/strlen.cpp)
set(freestanding_decimal_text ${freestanding_folder}/decimal_text.cpp)
