// Text as a double-quoted, escaped literal, for showing untrusted bytes in a message.
#pragma once

#include <cstddef>
#include <string_view>

// No byte of the text takes more than four bytes of the literal ("\xff"), plus the two quotes.
constexpr std::size_t quoted_size_limit(std::size_t text_size) {
    return 4 * text_size + 2;
}

// Writes `text` to `out` as the literal that the manual page describes under "unknown
// subcommand", the reference for what is escaped and how (credentials-helper.1.in).
// `out` must hold quoted_size_limit(text.size()) bytes. Returns the end of what was written.
char* write_quoted(std::string_view text, char* out);
