// Linked over the Linux layer: writes the stack protector's guard, as the layer seeded it, in
// hexadecimal, most significant digit first.

#include <cstdint>
#include <unistd.h>

extern "C" uintptr_t __stack_chk_guard;

int main() {
    char text[2 * sizeof __stack_chk_guard];
    uintptr_t rest = __stack_chk_guard;
    for (int at = sizeof text - 1; at >= 0; --at, rest >>= 4)
        text[at] = "0123456789abcdef"[rest & 0xf];
    return write(STDOUT_FILENO, text, sizeof text) == sizeof text ? 0 : 1;
}
