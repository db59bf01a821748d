// A Windows command line split into its arguments as the Universal C Runtime (Visual C++ 2008 and
// later) splits it for argv, each turned from UTF-16 into UTF-8.
#pragma once

#include <cstddef>

namespace windows {

// How many bytes of arguments and how many pointers a command line of `units` UTF-16 code units
// splits into, at most: no unit takes more than three bytes, and every argument after the
// program's name needs a unit of its own and a separator before it, which takes none and so
// pays for the argument's terminator.
constexpr std::size_t argument_bytes_limit(std::size_t units) {
    return 3 * units + 1;
}
constexpr std::size_t argument_count_limit(std::size_t units) {
    return units / 2 + 2;
}

// Splits the null-terminated `line` of `units` code units: the program's name up to the first
// space or tab outside double quotes, the quotes dropped; then arguments separated by spaces and
// tabs, where 2n backslashes before a double quote stand for n and the quote opens or closes a
// quoted part, 2n+1 stand for n and a literal quote, other backslashes for themselves, and two
// double quotes inside a quoted part for one. Each argument is written to `bytes` in UTF-8,
// null-terminated, an unpaired surrogate as its own three bytes, and pointed to from `argv`, which
// ends with a null pointer. Returns the number of arguments, the program's name included.
int split_command_line(const char16_t* line, char* bytes, char** argv);

} // namespace windows
