// The JSON reader's scans of many bytes at a time: runs of white space, of digits and of string
// bytes, and numbers read whole from the sixteen bytes at their start. Private to the reader;
// inline, so that the compiler sees them inside its state machine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace json_scans {

inline bool is_digit(unsigned char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

inline bool is_white_space(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Sixteen bytes as one vector: GCC and Clang turn its operations into SSE2 on x86-64 and NEON
// on 64-bit Arm, with the same meaning on both.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 load16(const unsigned char* p) {
    Bytes16 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return bytes;
}

// Of a comparison's result, which lanes are all ones: the offset of the first, or 16 for none.
template <typename Mask> int first_lane(Mask mask) {
    std::uint64_t halves[2];
    static_assert(sizeof mask == sizeof halves);
    std::memcpy(halves, &mask, sizeof halves);
    if (halves[0] != 0) return std::countr_zero(halves[0]) / 8;
    if (halves[1] != 0) return 8 + std::countr_zero(halves[1]) / 8;
    return 16;
}

// Of a comparison's result, four bits per lane, lane 0 the lowest: narrowing each pair of lanes
// to a byte is one instruction on 64-bit Arm and a few on x86-64.
constexpr int lane_bit_spacing = 4;
constexpr std::uint64_t every_lane_bit = 0x1111111111111111; // the lowest of each lane's four

template <typename Mask> std::uint64_t lane_bits(Mask mask) {
    using Pairs = std::uint16_t __attribute__((vector_size(16)));
    using Bytes8 = unsigned char __attribute__((vector_size(8)));
    const Bytes8 narrowed = __builtin_convertvector(reinterpret_cast<Pairs>(mask) >> 4, Bytes8);
    std::uint64_t nibbles;
    std::memcpy(&nibbles, &narrowed, sizeof nibbles);
    return nibbles;
}

// Whether the `count` bytes from `p` are all spaces; reads whole words, up to seven bytes past
// them.
inline bool spaces_only(const unsigned char* p, std::ptrdiff_t count) {
    constexpr std::uint64_t eight_spaces = 0x2020202020202020;
    std::uint64_t word;
    for (; count >= 8; p += 8, count -= 8) {
        std::memcpy(&word, p, sizeof word);
        if (word != eight_spaces) return false;
    }
    std::memcpy(&word, p, sizeof word);
    return ((word ^ eight_spaces) & ((std::uint64_t{1} << (8 * count)) - 1)) == 0;
}

// How pretty-printed text is indented, as the reader has seen it: spaces per level of nesting.
struct Indentation {
    std::ptrdiff_t per_level = 0;
};

// The first byte from `p` that is not white space, or `end`, in a run of white space that did
// not match `indentation`, read a word at a time; the run teaches `indentation` the spaces per
// level. Out of line, as this rare path inlined into the reader's hot loops slows them down.
[[gnu::noinline]] inline const unsigned char* learn_indentation(const unsigned char* p,
                                                                const unsigned char* end,
                                                                std::uint32_t level,
                                                                Indentation& indentation) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t eight_spaces = 0x2020202020202020;
        const unsigned char* const start = p;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t not_spaces = word ^ eight_spaces;
            if (not_spaces == 0) {
                p += 8;
                continue;
            }
            p += std::countr_zero(not_spaces) / 8;
            if (*p > ' ' || !is_white_space(*p)) {
                const std::ptrdiff_t spaces = p - start;
                if (level > 0 && spaces % level == 0) indentation.per_level = spaces / level;
                return p;
            }
            ++p;
        }
    }
    while (p < end && is_white_space(*p))
        ++p;
    return p;
}

// The first byte from `p` that is not white space, or `end`, where the next token is `level`
// levels deep.
//
// Most runs are empty (compact text) or one byte (the space after a colon). Nearly all the others
// are a line break and the spaces of indentation, the same number for every level: a run
// indented as `indentation` expects is checked, word by word, while the reader goes on from its
// end, as the branch predictor guesses the check's outcome. A run whose end waited on a count of
// its spaces would hold up every token after it.
inline const unsigned char* skip_white_space(const unsigned char* p, const unsigned char* end,
                                             std::uint32_t level, Indentation& indentation) {
    if (p == end || *p > ' ' || !is_white_space(*p)) return p;
    ++p;
    if (p == end || *p > ' ') return p;
    if constexpr (std::endian::native == std::endian::little) {
        const std::ptrdiff_t expected = indentation.per_level * level;
        if (end - p > expected + 8 && spaces_only(p, expected) && p[expected] > ' ') {
            return p + expected;
        }
    }
    return learn_indentation(p, end, level, indentation);
}

inline const unsigned char* skip_digits(const unsigned char* p, const unsigned char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 16) {
            const int run = first_lane((load16(p) - '0') >= 10);
            p += run;
            if (run < 16) return p;
        }
    }
    while (p < end && is_digit(*p))
        ++p;
    return p;
}

// The first byte from `p` that ends or escapes a string or is a control character, or `end`.
inline const unsigned char* find_string_special(const unsigned char* p, const unsigned char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 16) {
            const Bytes16 bytes = load16(p);
            const int run = first_lane((bytes == '"') | (bytes == '\\') | (bytes < 0x20));
            p += run;
            if (run < 16) return p;
        }
    }
    while (p < end && *p != '"' && *p != '\\' && *p >= 0x20)
        ++p;
    return p;
}

// For a number that starts with a digit or minus at `p`: where it ends, if it ends within the
// sixteen bytes there, in hand before `end`, is well formed, and has an exponent that is negative
// or of at most two digits, so surely finite. For any other, null, and the reader's state
// machine reads it from its first byte.
//
// The shape is checked from the classes of all sixteen bytes at once, through masks of one bit
// per lane of the number:
//
//   mask            its lanes                         the rule it enforces
//   in_number       up to the first byte that is      the number ends within the sixteen
//                   not 0-9 . e E + -
//   minus           lane 0, if '-'                    a minus starts the number or its exponent
//   digits          0-9                               no digit after a leading 0
//   points          '.'                               at most one point, before any mark
//   marks           'e' and 'E'                       at most one mark
//   exponent_sign   the others: '+' and '-'           a sign only just after the mark
//   must_be_digits  after the minus, the point and    a digit after each
//                   the exponent's sign or mark
//   exponent_start  the exponent's sign or mark       a positive exponent has at most two digits
inline const unsigned char* find_number_end_within_16_bytes(const unsigned char* p,
                                                            const unsigned char* end) {
    // The lanes' bits are read as little-endian words.
    if (std::endian::native != std::endian::little || end - p < 16) return nullptr;
    const Bytes16 bytes = load16(p);
    const auto digit = (bytes - '0') < 10;
    const auto point = bytes == '.';
    const auto mark = (bytes | 0x20) == 'e';
    // Where the number ends is all that the rest of the text waits for: it takes the shortest
    // way, and the shape is checked alongside, from the lanes' bits.
    const int length = first_lane((digit | point | mark | (bytes == '-') | (bytes == '+')) == 0);
    if (length == 16) return nullptr;
    constexpr int lane = lane_bit_spacing;
    const std::uint64_t in_number = every_lane_bit >> (lane * (16 - length));
    const std::uint64_t digits = lane_bits(digit);
    const std::uint64_t minus = *p == '-' ? 1 : 0;
    const std::uint64_t others = in_number & ~digits & ~minus;
    if (p[minus] == '0' && ((digits >> (lane * (minus + 1))) & 1) != 0) return nullptr;
    if (others == 0) return length > static_cast<int>(minus) ? p + length : nullptr;
    const std::uint64_t points = lane_bits(point) & others;
    const std::uint64_t marks = lane_bits(mark) & others;
    const std::uint64_t exponent_sign = others & ~points & ~marks;
    // The lane the exponent's digits follow: its sign, or else its mark.
    const std::uint64_t exponent_start = exponent_sign != 0 ? exponent_sign : marks;
    const std::uint64_t must_be_digits = (minus | points | exponent_start) << lane;
    const std::uint64_t misplaced = (points & (points - 1)) | (marks & (marks - 1)) |
                                    (exponent_sign & ~(marks << lane)) | (must_be_digits & ~digits);
    if (misplaced != 0 || (marks != 0 && points > marks)) return nullptr;
    if (((exponent_start << (3 * lane)) & in_number) != 0 &&
        p[std::countr_zero(marks) / lane + 1] != '-') {
        return nullptr;
    }
    return p + length;
}

} // namespace json_scans
