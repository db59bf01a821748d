#include "error_text.h"

#include <iterator>

namespace {

constexpr const char* known_texts[] = {
#include "error_text_table.inc"
};

constexpr char unknown_prefix[] = "Unknown error ";
char unknown_text[sizeof unknown_prefix + sizeof "-2147483648"];

} // namespace

const char* error_text(int number) noexcept {
    if (number >= 0 && static_cast<unsigned>(number) < std::size(known_texts))
        return known_texts[number];
    char* out = unknown_text;
    for (const char* in = unknown_prefix; *in != '\0'; ++in)
        *out++ = *in;
    if (number < 0) *out++ = '-';
    // Unsigned, so that the lowest int has a magnitude too.
    unsigned magnitude = static_cast<unsigned>(number);
    if (number < 0) magnitude = 0U - magnitude;
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return unknown_text;
}
