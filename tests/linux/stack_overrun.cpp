// Linked over the Linux layer and built with the stack protector: writes past the end of a
// stack array, which the protector must catch before the function returns.

namespace {

// The length is read at run time, so that the compiler cannot see the overrun coming.
volatile int length = 64;

[[gnu::noinline]] void overrun() {
    char buffer[16];
    volatile char* at = buffer;
    for (int i = 0; i < length; ++i)
        at[i] = 'x';
}

} // namespace

int main() {
    overrun();
    return 0;
}
