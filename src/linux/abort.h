// How the layer ends a process that found itself broken: as the C library's abort does.
#pragma once

#include <cstddef>

namespace layer {

// The most pieces a report may be made of: one system call writes them from an array this long.
inline constexpr std::size_t most_report_pieces = 8;

// Writes the `count` texts to standard error in one system call, then ends the process by
// SIGABRT, whatever its disposition and mask were.
[[noreturn]] void write_report_and_abort(const char* const* texts, std::size_t count) noexcept;

// The same, for a report of `count` pieces given in braces; a report of more does not compile.
template <std::size_t count>
[[noreturn]] inline void abort_with_message(const char* const (&texts)[count]) noexcept {
    static_assert(count <= most_report_pieces, "a report of more pieces than the layer writes");
    write_report_and_abort(texts, count);
}

} // namespace layer
