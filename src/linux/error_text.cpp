#include "error_text.h"

#include <iterator>

#include "decimal_text.h"

namespace {

constexpr const char* known_texts[] = {
#include "error_text_table.inc"
};

constexpr char unknown_prefix[] = "Unknown error ";
char unknown_text[sizeof unknown_prefix + sizeof "-2147483648"];

// Copies `text` and its terminator to `out`; returns where the terminator went.
char* copy_text(const char* text, char* out) {
    while (*text != '\0')
        *out++ = *text++;
    *out = '\0';
    return out;
}

} // namespace

namespace layer {

const char* error_text(int number) noexcept {
    if (number >= 0 && static_cast<unsigned>(number) < std::size(known_texts))
        return known_texts[number];
    copy_text(freestanding::DecimalText(number).text(), copy_text(unknown_prefix, unknown_text));
    return unknown_text;
}

} // namespace layer
