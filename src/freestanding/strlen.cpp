// strlen, a plain loop, as memcpy.cpp says.

#include <cstring>

extern "C" size_t strlen(const char* text) noexcept(noexcept(strlen(text))) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}
