// The build's token, and the texts the tests make from it or expect beside it.
#pragma once

#include <string>

inline const std::string token = CREDENTIALS_HELPER_TOKEN;

// get's answer for the primary host, and the request store accepts for it. Made from the build's
// setting, not from `token`: clang for mingw-w64 runs the initialisers of a file's inline
// variables from the last to the first.
inline const std::string primary_answer = "{\"token\":\"" CREDENTIALS_HELPER_TOKEN "\"}";

inline const std::string not_enough = "not enough arguments\n";
inline const std::string unmarshal_failed = "json unmarshal failed";

// A \u escape of a code point, in lower- or upper-case hexadecimal.
inline std::string u_escape(unsigned code_point, bool upper_case = false) {
    const char* const digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string escape = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        escape += digits[(code_point >> shift) & 0xf];
    return escape;
}

// `text` with its first letter written as a \u escape.
inline std::string escaped_first_letter(const std::string& text) {
    return u_escape(static_cast<unsigned char>(text[0])) + text.substr(1);
}
