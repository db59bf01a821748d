# What a system's room with no C library to take them from compiles into its own library, with
# its own flags: the memory functions and strlen, which the helper calls and the compilers emit
# calls to, and the decimal text of a number.
set(freestanding_folder ${CMAKE_CURRENT_LIST_DIR})
set(freestanding_sources
    ${freestanding_folder}/decimal_text.cpp
    ${freestanding_folder}/memcmp.cpp
    ${freestanding_folder}/memcpy.cpp
    ${freestanding_folder}/memmove.cpp
    ${freestanding_folder}/memset.cpp
    ${freestanding_folder}/strlen.cpp)
