// Linked over the Linux layer: seeds the stack protector's guard again, from an initial stack
// whose auxiliary vector lacks the kernel's random bytes (AT_RANDOM), which must end the process
// rather than leave the guard as it was.

#include <cstdint>
#include <elf.h>

extern "C" void seed_stack_guard(const uintptr_t* initial_stack);

int main() {
    // No arguments, no environment, and the page size alone in the auxiliary vector.
    const uintptr_t initial_stack[] = {0, 0, 0, AT_PAGESZ, 4096, AT_NULL, 0};
    seed_stack_guard(initial_stack);
    return 0;
}
