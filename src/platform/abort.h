// How the layer ends a process that found itself broken: as the C library's abort does.
#pragma once

#include <initializer_list>

namespace platform {

// Writes `texts` to standard error in one system call, then ends the process by SIGABRT,
// whatever its disposition and mask were.
[[noreturn]] void abort_with_message(std::initializer_list<const char*> texts) noexcept;

} // namespace platform
