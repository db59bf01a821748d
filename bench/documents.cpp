#include "documents.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// A fixed-seed generator, so that every run and every machine sees the same documents.
class Random {
  public:
    std::uint64_t next() {
        // Xorshift never leaves zero and never reaches it from another value, so the seed must not
        // be zero.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1; `n` must not be zero.
    std::uint64_t below(std::uint64_t n) { return next() % n; }

  private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15;
};

// A threshold, not a cap: a piece can exceed it by nearly the length of the text added last.
constexpr std::size_t piece_size = 1 << 20;

class Writer {
  public:
    Writer(std::size_t target, const std::function<void(std::string_view)>& sink)
        : target_(target), sink_(sink) {}
    void add(std::string_view text) {
        buffer_ += text;
        // Counts flushed bytes too, so full() measures the whole document and not just the buffer.
        written_ += text.size();
        if (buffer_.size() >= piece_size) flush();
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    // Only a signal: add() still accepts text afterwards, so callers can finish an item and close
    // the document, which therefore ends somewhat above the target.
    [[nodiscard]] bool full() const { return written_ >= target_; }
    void flush() {
        // The sink sees a view of the buffer, which is cleared right after, so it must use or copy
        // the text before returning.
        if (!buffer_.empty()) sink_(buffer_);
        buffer_.clear();
    }

  private:
    std::size_t target_;
    std::size_t written_ = 0;
    std::string buffer_;
    // Held by reference, so the function must outlive the Writer.
    const std::function<void(std::string_view)>& sink_;
};

void add_number(Writer& out, Random& random) {
    char text[64];
    const double mantissa = static_cast<double>(random.below(100'000'000)) / 10'000.0;
    const int exponent = static_cast<int>(random.below(40)) - 20;
    // A mantissa of 12.3456 with two decimals and exponent -3 gives 12.35e-3. With no decimals
    // there is no point either, which JSON also allows.
    std::snprintf(text, sizeof text, "%s%.*fe%d", random.below(2) ? "-" : "",
                  static_cast<int>(random.below(6)), mantissa, exponent);
    out.add(text);
}

void add_word(Writer& out, Random& random, std::size_t length) {
    // Twelve letters from each random number, five bits apiece.
    char word[256];
    for (std::size_t i = 0; i < length; i += 12) {
        std::uint64_t bits = random.next();
        for (std::size_t j = i; j < i + 12 && j < length; ++j, bits >>= 5) {
            // Five bits give 0 to 31, so 26 to 31 wrap round to 'a' to 'f', which come up twice as
            // often as other letters.
            word[j] = static_cast<char>('a' + (bits & 31) % 26);
        }
    }
    out.add(std::string_view(word, length));
}

// One member of the member-heavy kind, numbered `n`; `indent` is empty when compact.
void add_member(Writer& out, Random& random, std::size_t n, std::string_view indent) {
    const bool pretty = !indent.empty();
    const std::string_view colon = pretty ? ": " : ":";
    const std::string_view comma = pretty ? ",\n" : ",";
    // Pretty printing puts each inner item on a line of its own, one level further in.
    const auto inner_line = [&] {
        if (!pretty) return;
        out.add(indent);
        out.add("  ");
    };
    const auto closing_line = [&] {
        if (!pretty) return;
        out.add('\n');
        out.add(indent);
    };
    out.add(indent);
    out.add("\"k");
    out.add(std::to_string(n));
    out.add('"');
    out.add(colon);
    // Consecutive numbers cycle through seven shapes of value, so the mix stays even at any size.
    switch (n % 7) {
    case 0:
        out.add('"');
        add_word(out, random, 3 + random.below(12));
        out.add('"');
        break;
    case 1: out.add(std::to_string(random.below(1'000'000))); break;
    case 2: add_number(out, random); break;
    case 3: out.add(random.below(2) ? "true" : "false"); break;
    case 4: out.add("null"); break;
    case 5:
        out.add(pretty ? "[\n" : "[");
        for (int i = 0; i < 3; ++i) {
            if (i > 0) out.add(comma);
            inner_line();
            out.add(std::to_string(random.below(1000)));
        }
        closing_line();
        out.add("]");
        break;
    default:
        out.add(pretty ? "{\n" : "{");
        inner_line();
        out.add("\"id\"");
        out.add(colon);
        out.add(std::to_string(random.below(100'000)));
        out.add(comma);
        inner_line();
        out.add("\"name\"");
        out.add(colon);
        out.add("\"");
        add_word(out, random, 6);
        out.add("\"");
        closing_line();
        out.add("}");
    }
    out.add(comma);
}

} // namespace

void generate_document(DocumentKind kind, std::size_t size, std::string_view token,
                       const std::function<void(std::string_view)>& sink) {
    Random random;
    Writer out(size, sink);
    const bool pretty = kind == DocumentKind::members_pretty;
    out.add(pretty ? "{\n" : "{");
    switch (kind) {
    case DocumentKind::string: {
        static constexpr std::string_view escapes[] = {"\\n", "\\\"", "\\u00e9", "\\\\", "\\t"};
        out.add("\"data\":\"");
        while (!out.full()) {
            add_word(out, random, 50 + random.below(200)); // at most 249 letters
            out.add(escapes[random.below(std::size(escapes))]);
        }
        out.add("\",");
        break;
    }
    case DocumentKind::numbers:
        out.add("\"values\":[");
        while (!out.full()) {
            add_number(out, random);
            out.add(',');
        }
        // A final zero takes up the comma left by the loop, and keeps the array valid even if the
        // loop adds nothing.
        out.add("0],");
        break;
    case DocumentKind::members:
    case DocumentKind::members_pretty:
        for (std::size_t n = 0; !out.full(); ++n)
            add_member(out, random, n, pretty ? "  " : "");
        break;
    }
    out.add(pretty ? "  \"token\": \"" : "\"token\":\"");
    // Copied without escaping, so the token must already be valid inside a JSON string.
    out.add(token);
    out.add(pretty ? "\"\n}\n" : "\"}");
    // Without this the tail, usually shorter than a full piece, would never reach the sink.
    out.flush();
}

std::string document(DocumentKind kind, std::size_t size, std::string_view token) {
    std::string text;
    // The slack covers the overshoot of the last item and a token of ordinary length, sparing a
    // reallocation.
    text.reserve(size + 4096);
    generate_document(kind, size, token, [&](std::string_view piece) { text += piece; });
    return text;
}

bool request_from_file(const char* path, std::string_view token, std::string& request) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) return false;
    const std::string json = std::move(text).str();
    const std::size_t close = json.find_last_of('}');
    if (close == std::string::npos) return false;
    // An object with members needs a comma before the new one; an empty one does not.
    const std::size_t before = json.find_last_not_of(" \t\n\r", close - 1);
    const bool empty = before == std::string::npos || json[before] == '{';
    request.assign(json, 0, close);
    request += empty ? "\"token\":\"" : ",\"token\":\"";
    request += token;
    request += '"';
    request.append(json, close);
    return true;
}
