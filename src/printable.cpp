#include "printable.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

constexpr CodePointRange printable_ranges[] = {
#include "printable_table.inc"
};

} // namespace

bool is_printable(char32_t code_point) {
    if (code_point < 0x80) return code_point >= 0x20 && code_point < 0x7f;
    // The first range whose end is at or after the code point is the only one that can hold it.
    const auto* range = std::lower_bound(
        std::begin(printable_ranges), std::end(printable_ranges), code_point,
        [](const CodePointRange& candidate, char32_t wanted) { return candidate.last < wanted; });
    return range != std::end(printable_ranges) && range->first <= code_point;
}
