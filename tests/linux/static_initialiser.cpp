// Linked over the Linux layer: exits with status 0 only if its static initialiser ran first.

namespace {

volatile int source = 42; // read at run time, so the compiler cannot initialise from it

int read_source() {
    return source;
}

const int initialised = read_source();

} // namespace

int main() {
    return initialised == 42 ? 0 : 1;
}
