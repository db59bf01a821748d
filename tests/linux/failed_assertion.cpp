// Linked over the Linux layer and built with the standard library's own checks: reads past
// the end of a std::array, which the library's check of operator[] must catch.

#include <array>
#include <cstddef>

int main(int argc, char** /*argv*/) {
    const std::array<int, 2> values{1, 2};
    return values[static_cast<std::size_t>(argc) + 1];
}
