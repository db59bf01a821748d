#include <cstring>

extern "C" size_t strlen(const char* text) noexcept {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}
