#include "command_line.h"

namespace {

constexpr bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes one argument's UTF-16 code units as UTF-8. A high surrogate waits for the unit after
// it: with a low one it makes a four-byte character, else it is written alone, as is a lone low
// one, so that nothing of the argument is lost or replaced.
class Utf8Writer {
  public:
    explicit Utf8Writer(char* out) : out_(out) {}

    void put(char16_t unit) {
        if (high_ != 0) {
            const char16_t high = high_;
            high_ = 0;
            if (is_low_surrogate(unit)) {
                encode(0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            encode(high);
        }
        if (is_high_surrogate(unit)) {
            high_ = unit;
        } else {
            encode(unit);
        }
    }

    // Ends the argument with its terminator; returns where the next one starts.
    char* finish() {
        if (high_ != 0) encode(high_);
        high_ = 0;
        *out_++ = '\0';
        return out_;
    }

  private:
    void encode(char32_t c) {
        if (c < 0x80) {
            *out_++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out_++ = static_cast<char>(0xC0 | (c >> 6));
            *out_++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out_++ = static_cast<char>(0xE0 | (c >> 12));
            *out_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out_++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out_++ = static_cast<char>(0xF0 | (c >> 18));
            *out_++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out_++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    char* out_;
    char16_t high_ = 0;
};

constexpr bool is_separator(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

} // namespace

namespace windows {

int split_command_line(const char16_t* line, char* bytes, char** argv) {
    int count = 0;
    const char16_t* p = line;

    // The program's name: backslashes are plain characters in it.
    argv[count++] = bytes;
    Utf8Writer name(bytes);
    bool quoted = false;
    for (; *p != u'\0' && (quoted || !is_separator(*p)); ++p) {
        if (*p == u'"') {
            quoted = !quoted;
        } else {
            name.put(*p);
        }
    }
    bytes = name.finish();

    quoted = false;
    for (;;) {
        while (is_separator(*p))
            ++p;
        if (*p == u'\0') break;
        argv[count++] = bytes;
        Utf8Writer argument(bytes);
        for (;;) {
            unsigned backslashes = 0;
            while (*p == u'\\') {
                ++backslashes;
                ++p;
            }
            bool literal = true;
            if (*p == u'"') {
                if (backslashes % 2 == 0) {
                    if (quoted && p[1] == u'"') {
                        ++p; // "" inside a quoted part: one quote, still quoted
                    } else {
                        literal = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            for (; backslashes > 0; --backslashes)
                argument.put(u'\\');
            if (*p == u'\0' || (!quoted && is_separator(*p))) break;
            if (literal) argument.put(*p);
            ++p;
        }
        bytes = argument.finish();
    }
    argv[count] = nullptr;
    return count;
}

} // namespace windows
