#include "decimal_text.h"

namespace platform {

DecimalText::DecimalText(int number) noexcept {
    // Unsigned, so that the lowest int has a magnitude too.
    auto magnitude = static_cast<unsigned>(number);
    if (number < 0) magnitude = 0U - magnitude;
    *start_ = '\0';
    do {
        *--start_ = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) *--start_ = '-';
}

} // namespace platform
