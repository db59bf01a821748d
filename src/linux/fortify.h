// What the checked variants of the layer's functions, which _FORTIFY_SOURCE calls where the
// compiler knows the size of the destination but not whether the call fits it, have in common:
// each refuses a call that would write past the destination, as the C library's do.
#pragma once

#include <cstddef>

#include "abort.h"

namespace layer {

inline void check_fits(std::size_t size, std::size_t room) {
    if (size > room) abort_with_message({"*** buffer overflow detected ***: terminated\n"});
}

} // namespace layer
