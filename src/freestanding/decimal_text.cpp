#include "decimal_text.h"

namespace freestanding {

DecimalText::DecimalText(long long number) noexcept {
    // Unsigned, so that the lowest number has a magnitude too.
    auto magnitude = static_cast<unsigned long long>(number);
    if (number < 0) magnitude = 0ULL - magnitude;
    *start_ = '\0';
    do {
        *--start_ = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) *--start_ = '-';
}

} // namespace freestanding
