/*
 * Text becomes a literal in one pass from left to right. Each round decodes one character from the
 * front of what remains, chooses its form (a named escape, its own bytes or a hex escape as wide
 * as its code point needs) and drops the bytes it used. A byte that starts no valid sequence is
 * escaped alone and decoding resumes at the very next byte, so malformed text loses nothing. The
 * output pointer is handed from step to step with no bounds check, so the room must be there
 * before the first byte is written.
 */
#include "quote.h"

#include "printable.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

struct DecodedCharacter {
    char32_t code_point;
    std::size_t length; // 0 when the bytes do not start a valid UTF-8 sequence
};

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xbf) {
    return byte >= low && byte <= high;
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, nothing cut
// short.
DecodedCharacter decode_utf8(std::string_view text) {
    // Bytes are read as unsigned, since a signed char would make every lead from 0x80 up negative.
    // The text must not be empty: the lead is read before any size check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};

    std::size_t length;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    char32_t code_point;
    // 0xc0 and 0xc1 are left out because they could only encode values below 0x80, which one byte
    // already holds.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code_point = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code_point = lead & 0x0fU;
        if (lead == 0xe0) second_low = 0xa0;  // shorter forms are overlong
        if (lead == 0xed) second_high = 0x9f; // above are the surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code_point = lead & 0x07U;
        if (lead == 0xf0) second_low = 0x90;  // shorter forms are overlong
        if (lead == 0xf4) second_high = 0x8f; // above is past U+10FFFF
    } else {
        return {0, 0};
    }
    // The size is tested first, so no later byte is read past the end.
    if (text.size() < length || !is_continuation(byte(1), second_low, second_high)) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i))) return {0, 0};
        // Each byte adds six bits: for e2 82 bf the value goes from 0x2 to 0x82 to 0x20bf.
        code_point = (code_point << 6) | (byte(i) & 0x3fU);
    }
    return {code_point, length};
}

char* write_hex(char* out, char marker, char32_t value, int digits) {
    *out++ = '\\';
    *out++ = marker;
    // The highest digit comes first and leading zeros are kept: four digits start at a shift of
    // 12, so 0x80 is written as 0080.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *out++ = hex_digits[(value >> shift) & 0xf];
    return out;
}

char named_escape(char32_t code_point) {
    switch (code_point) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

} // namespace

char* write_quoted(std::string_view text, char* out) {
    *out++ = '"';
    while (!text.empty()) {
        const DecodedCharacter character = decode_utf8(text);
        if (character.length == 0) {
            out = write_hex(out, 'x', static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        const char32_t code_point = character.code_point;
        // Names are tried before printability, because the quote and the backslash are printable
        // and would otherwise go out bare. NUL has no name, and 0 here means none, so it ends up
        // as \x00.
        if (const char escape = named_escape(code_point)) {
            *out++ = '\\';
            *out++ = escape;
        } else if (is_printable(code_point)) {
            for (std::size_t i = 0; i < character.length; ++i)
                *out++ = text[i];
        } else if (code_point < 0x80) {
            out = write_hex(out, 'x', code_point, 2);
        } else if (code_point <= 0xffff) {
            out = write_hex(out, 'u', code_point, 4);
        } else {
            // Ten bytes for a character that took four, still within the limit of four for each
            // byte of text.
            out = write_hex(out, 'U', code_point, 8);
        }
        text.remove_prefix(character.length);
    }
    *out++ = '"';
    return out;
}
