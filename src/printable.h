// Which code points are printable: letters, marks, numbers, punctuation and symbols.
#pragma once

// True for a code point of Unicode general category L, M, N, P or S, or the ASCII space.
// Other spaces, separators, controls, format characters, private use, surrogates and
// unassigned code points are not printable.
bool is_printable(char32_t code_point);
