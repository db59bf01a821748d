# How the helper is laid out when it is linked: headers, constants and code in one read-execute
# segment, beside the .bss segment. The kernel then maps and faults one segment fewer on every
# run, where the linker's default on x86-64 gives the constants and the headers read-only
# segments of their own. A packager who wants them apart again passes -Wl,-z,separate-code in
# LDFLAGS, which the helper's layout test follows too; the benchmarks' floors in one segment are
# linked with the same option.
set(one_segment_link_option -Wl,-z,noseparate-code)
if(CMAKE_EXE_LINKER_FLAGS MATCHES "-z,?separate-code")
  set(separate_code ON CACHE INTERNAL "The packager's link flags keep code in a segment of its own")
else()
  set(separate_code OFF CACHE INTERNAL "The packager's link flags keep code in a segment of its own")
endif()

# Links `target` as the helper is laid out.
function(link_in_one_segment target)
  if(NOT separate_code)
    target_link_options(${target} PRIVATE ${one_segment_link_option})
  endif()
endfunction()
