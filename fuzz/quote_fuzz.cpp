// Any bytes: the literal must be double-quoted, hold no raw control character, leave only
// printable characters unescaped, and unquote to exactly the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printable.h"
#include "quote.h"
#include "utf8_encode.h"

namespace {

// Calls abort instead of using assert, so the checks also hold in builds with NDEBUG, and the
// fuzzer records a failure as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    require(c >= 'a' && c <= 'f'); // lower case only
    return c - 'a' + 10;
}

// Reads exactly `digits` digits, highest first, and moves `at` past them: "1f" gives 1, then 1 <<
// 4 | 15 = 31. Eight digits just fill the 32 bits.
std::uint32_t hex_value(std::string_view literal, std::size_t& at, int digits) {
    require(at + static_cast<std::size_t>(digits) <= literal.size());
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i)
        value = value << 4 | static_cast<std::uint32_t>(hex_digit(literal[at++]));
    return value;
}

// The code point of the well-formed UTF-8 sequence at `at` (Unicode's table 3-7), advancing
// past it; aborts on anything else.
std::uint32_t well_formed_character(std::string_view text, std::size_t& at) {
    // Checks every index, so a sequence cut off by the end of the text aborts instead of reading
    // past it.
    const auto byte = [&](std::size_t i) {
        require(i < text.size());
        return static_cast<std::uint8_t>(text[i]);
    };
    const std::uint8_t lead = byte(at);
    struct Form {
        std::uint8_t lead_low, lead_high, second_low, second_high;
        int length;
    };
    // The narrowed second-byte ranges shut out overlong forms after e0 and f0, surrogates after
    // ed, and values above U+10FFFF after f4. Leads in no row, such as c0, f5 or a stray
    // continuation byte, fall through to the abort.
    static constexpr Form forms[] = {
        {0xc2, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3}, {0xe1, 0xec, 0x80, 0xbf, 3},
        {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
        {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
    };
    for (const Form& form : forms) {
        if (lead < form.lead_low || lead > form.lead_high) continue;
        require(byte(at + 1) >= form.second_low && byte(at + 1) <= form.second_high);
        // Keeps the lead's payload bits: five, four or three for lengths two, three and four. For
        // c3 a9, c3 & 1f is 3, and 3 << 6 | 29 gives e9.
        std::uint32_t value = lead & (0xffU >> (form.length + 1));
        for (int i = 1; i < form.length; ++i) {
            require((byte(at + i) & 0xc0) == 0x80);
            value = value << 6 | (byte(at + i) & 0x3f);
        }
        at += static_cast<std::size_t>(form.length);
        return value;
    }
    std::abort();
}

// Undoes the quoting with a decoder of its own and enforces the literal's rules on the way,
// aborting at the first breach.
std::string unquote(std::string_view literal) {
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    require(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
    literal = literal.substr(1, literal.size() - 2);
    std::string out;
    for (std::size_t at = 0; at < literal.size();) {
        const auto c = static_cast<std::uint8_t>(literal[at]);
        // An escaped quote is consumed with its backslash below, so a quote met here is unescaped.
        require(c >= 0x20 && c != 0x7f && c != '"');
        if (c >= 0x80) {
            const std::size_t start = at;
            require(is_printable(well_formed_character(literal, at)));
            out.append(literal.substr(start, at - start));
            continue;
        }
        ++at;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // A backslash just before the closing quote would escape that quote, leaving the literal
        // unterminated.
        require(at < literal.size());
        const char escape = literal[at++];
        switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': out += static_cast<char>(hex_value(literal, at, 2)); break;
        case 'u': append_utf8(out, hex_value(literal, at, 4)); break;
        case 'U': append_utf8(out, hex_value(literal, at, 8)); break;
        default: std::abort();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string literal(quoted_size_limit(size), '\0');
    // write_quoted is given no capacity, so quoted_size_limit must be a true upper bound; the
    // pointer it returns marks the end of what was written.
    literal.resize(static_cast<std::size_t>(write_quoted(text, literal.data()) - literal.data()));
    require(unquote(literal) == text);
    return 0;
}
