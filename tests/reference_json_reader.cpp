#include "reference_json_reader.h"

#include "utf8_encode.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

// Counts open arrays and objects together: 10000 nested ones are accepted, the 10001st fails the
// text.
constexpr int depth_limit = 10000;

// Works on a view, so the text must outlive the parser. The cursor never passes text.size(), which
// literal relies on, since substr throws beyond the end.
struct Parser {
    std::string_view text;
    std::size_t at = 0;
    int depth = 0;

    bool more() const { return at < text.size(); }
    // The end reads as a NUL, which starts no JSON value, so truncated input falls through to a
    // failing branch without a separate check.
    char peek() const { return more() ? text[at] : '\0'; }

    void skip_white_space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at;
    }

    // Consumes the word only on a full match. Near the end substr returns fewer characters, which
    // then compare unequal.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }

    // Reads exactly four hex digits of either case: "00e9" builds up 0, 0, 0xe, 0xe9.
    std::optional<char32_t> hex4() {
        if (at + 4 > text.size()) return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<char32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    // Decodes one UTF-8 sequence at `at`, or U+FFFD for one byte that does not start a valid one.
    char32_t utf8_character() {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned char lead = byte(at);
        int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        // Keeps the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. For C3 A9 that is
        // 3, and the next byte makes it 3 << 6 | 0x29 = 0xE9.
        char32_t value = lead & (0x7f >> length);
        for (int i = 1; i < length; ++i) {
            if (at + i >= text.size() || (byte(at + i) & 0xc0) != 0x80) {
                // Only one byte is passed over, so each byte of a broken sequence is judged anew:
                // E2 82 before a quote gives two U+FFFD, and the quote still ends the string.
                ++at;
                return 0xfffd;
            }
            value = value << 6 | (byte(at + i) & 0x3f);
        }
        // The least value that needs each length, indexed by length. It catches overlong forms: E0
        // 80 80 decodes to 0, below 0x800. Stray continuation bytes are caught by the lead check.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (lead < 0xc2 || lead > 0xf4 || value < smallest[length] || value > 0x10ffff ||
            (value >= 0xd800 && value <= 0xdfff)) {
            ++at;
            return 0xfffd;
        }
        at += static_cast<std::size_t>(length);
        return value;
    }

    // Returns the decoded content without its quotes. Malformed UTF-8 is replaced, but an unknown
    // escape, a raw control character or a missing closing quote fails the string.
    std::optional<std::string> string() {
        if (!literal("\"")) return std::nullopt;
        std::string out;
        while (more()) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return out;
            }
            if (c < 0x20) return std::nullopt;
            if (c >= 0x80) {
                append_utf8(out, utf8_character());
                continue;
            }
            ++at;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (!more()) return std::nullopt;
            const char escape = text[at++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = hex4();
                if (!unit) return std::nullopt;
                char32_t character = *unit;
                if (*unit >= 0xd800 && *unit <= 0xdbff && text.substr(at, 2) == "\\u") {
                    const std::size_t before = at;
                    at += 2;
                    auto low = hex4();
                    if (!low) return std::nullopt;
                    if (*low >= 0xdc00 && *low <= 0xdfff) {
                        character = 0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00);
                    } else {
                        at = before; // the next escape stands on its own
                    }
                }
                // A surrogate left without its partner becomes U+FFFD and does not fail the
                // string.
                if (character >= 0xd800 && character <= 0xdfff) character = 0xfffd;
                append_utf8(out, character);
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool digits() {
        const std::size_t start = at;
        while (more() && peek() >= '0' && peek() <= '9')
            ++at;
        return at > start;
    }

    // Stops after a leading zero, so in "01" the 1 is left over and the caller fails on it. A
    // point or an exponent needs at least one digit after it.
    bool number() {
        const std::size_t start = at;
        literal("-");
        if (literal("0")) {
        } else if (peek() >= '1' && peek() <= '9') {
            digits();
        } else {
            return false;
        }
        if (literal(".") && !digits()) return false;
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-') ++at;
            if (!digits()) return false;
        }
        // strtod needs a terminated string, which a view does not give. Overflow fails the number,
        // as with 1e309; underflow does not, so 1e-400 passes.
        const std::string number_text(text.substr(start, at - start));
        return !std::isinf(std::strtod(number_text.c_str(), nullptr));
    }

    // Reads any value; when it is a string, `string_value` receives it.
    bool value(std::optional<std::string>* string_value = nullptr) {
        skip_white_space();
        switch (peek()) {
        case '{':
        // Nested containers are called without a token pointer, so a "token" member inside them
        // never counts.
        case '[': return container(peek() == '{');
        case '"': {
            auto s = string();
            if (string_value) *string_value = s;
            return s.has_value();
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    // Reads an object or array; for the top object, notes the last "token" member.
    bool container(bool is_object, std::optional<std::optional<std::string>>* token = nullptr) {
        if (++depth > depth_limit) return false;
        ++at;
        skip_white_space();
        const char close = is_object ? '}' : ']';
        // Only here may the closing bracket follow without a value. After a comma the loop demands
        // another member, so "[1,]" fails.
        if (literal(std::string_view(&close, 1))) return --depth, true;
        for (;;) {
            std::optional<std::string> name;
            if (is_object) {
                skip_white_space();
                name = string();
                if (!name) return false;
                skip_white_space();
                if (!literal(":")) return false;
            }
            std::optional<std::string> string_value;
            if (!value(&string_value)) return false;
            // Compares the decoded name, so an escaped spelling matches too. A value that is not a
            // string stores an empty inner optional, which erases an earlier string: after
            // "token":"x","token":1 nothing can match.
            if (token && name == "token") *token = string_value;
            skip_white_space();
            if (literal(",")) continue;
            if (!literal(std::string_view(&close, 1))) return false;
            --depth;
            return true;
        }
    }
};

// At the top only an object or null is accepted, and null never matches a token. Anything but
// white space after it makes the whole verdict negative, even if a matching token was read.
ReferenceVerdict read_on_this_thread(std::string_view text, std::string_view expected_token) {
    Parser parser{text};
    parser.skip_white_space();
    std::optional<std::optional<std::string>> token;
    bool ok = false;
    if (parser.peek() == '{') {
        ok = parser.container(true, &token);
    } else {
        ok = parser.literal("null");
    }
    parser.skip_white_space();
    if (!ok || parser.more()) return {};
    return {true, token && *token && **token == expected_token};
}

// Carries the arguments in and the verdict out through the single pointer a pthread start routine
// takes.
struct Job {
    std::string_view text;
    std::string_view expected_token;
    ReferenceVerdict verdict;
};

void* run_job(void* job) {
    auto* j = static_cast<Job*>(job);
    j->verdict = read_on_this_thread(j->text, j->expected_token);
    return nullptr;
}

} // namespace

// The descent recurses once per level, 10000 deep at most: a thread of its own with a stack to
// match keeps that safe under the sanitizers' larger frames too. A short text cannot nest deep
// enough to need it.
ReferenceVerdict reference_read(std::string_view text, std::string_view expected_token) {
    if (text.size() < 1000) return read_on_this_thread(text, expected_token);
    Job job{text, expected_token, {}};
#ifdef _WIN32
    // Windows' own threads, as not every mingw-w64 toolchain has POSIX threads (Zig's has none).
    const HANDLE thread = CreateThread(
        nullptr, std::size_t{256} << 20,
        [](void* job) -> DWORD {
            run_job(job);
            return 0;
        },
        &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) std::abort();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{256} << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, run_job, &job) != 0) std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
#endif
    return job.verdict;
}
