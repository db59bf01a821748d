// strerror over the error texts, which are kept apart so that a test can set them beside the C
// library's own.

#include <cstring>

#include "error_text.h"

extern "C" char* strerror(int number) noexcept {
    return const_cast<char*>(layer::error_text(number));
}
