// A reference point: simdjson's DOM parser validating standard input, read whole into memory
// first, as that parser needs. Exits 0 when the text is well formed.

#include <unistd.h>
#include <vector>

#include <simdjson.h>

int main() {
    std::vector<char> text;
    for (std::size_t size = 0;;) {
        text.resize(size + (std::size_t{1} << 20));
        const ssize_t got = read(0, text.data() + size, text.size() - size);
        if (got < 0) return 2;
        if (got == 0) {
            text.resize(size);
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(simdjson::padded_string(text.data(), text.size())).get(root) ==
                   simdjson::SUCCESS
               ? 0
               : 1;
}
