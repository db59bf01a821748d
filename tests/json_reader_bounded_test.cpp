// The reader against the reference reader on every text of a bounded space: every string of up
// to five symbols over an alphabet of bytes that reaches each rule, and over an alphabet of whole
// tokens. Each text is read whole, split in two at every byte, and one byte at a time, and must
// get the reference's verdict each way: accepted or not, and whether its token is "x".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#if defined(__linux__)
#include <sched.h>
#endif
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json_reader.h"
#include "reference_json_reader.h"

namespace {

// Short enough that a five-token text can hold the token member: {"token":"x"}.
constexpr std::string_view expected_token = "x";

// The number of symbols in the longest text. Each symbol more multiplies the texts by the
// alphabet's size: five keeps every core busy for a while, and takes many minutes under an
// emulator or the sanitizers. So ctest reads up to four, and CI reads up to five in a step of its
// own, through this variable.
constexpr int default_symbols = 4;
constexpr const char* symbols_variable = "JSON_READER_BOUNDED_CHECK_SYMBOLS";

int symbols() {
    const char* const value = std::getenv(symbols_variable);
    if (value == nullptr || *value == '\0') return default_symbols;
    char* end = nullptr;
    const long symbols = std::strtol(value, &end, 10);
    // Fewer than three bytes cannot hold the string "x"; more than six would take hours.
    if (*end != '\0' || symbols < 3 || symbols > 6) {
        ADD_FAILURE() << symbols_variable << "=" << value << ": not a count of 3 to 6";
        return 0;
    }
    return static_cast<int>(symbols);
}

// The structural bytes, the bytes of numbers and of the literals' starts, the expected token's one
// letter, white space, a control byte, and two bytes that are not UTF-8 on their own.
const std::vector<std::string> byte_alphabet = {
    "{", "}", "[", "]", ":", ",", "\"", "\\", "0",  "1",    "9",    "-",   "+",
    ".", "e", "E", "t", "n", "u", "x",  " ",  "\t", "\x01", "\xc3", "\xff"};

const std::vector<std::string> token_alphabet = {"{",
                                                 "}",
                                                 "[",
                                                 "]",
                                                 ":",
                                                 ",",
                                                 "\"token\"",
                                                 "\"\\u0074oken\"",
                                                 "\"t\\u006fken\"",
                                                 "\"x\"",
                                                 "\"\"",
                                                 "\"\\ud800\"",
                                                 "\"\\ud83d\\ude00\"",
                                                 "0",
                                                 "-0",
                                                 "1.5e3",
                                                 "1e309",
                                                 "-1e400",
                                                 "1e-400",
                                                 "true",
                                                 "null",
                                                 "fals",
                                                 " "};

ReferenceVerdict verdict(const JsonReader& reader) {
    return {reader.accepted(), reader.accepted() && reader.member_matches()};
}

// Feeds each piece from the very end of a heap block, so that the sanitizers see a read past the
// piece; the reader keeps no pointer into a piece once it returns.
class Feeder {
  public:
    static constexpr std::size_t capacity = 256;

    ReferenceVerdict whole_then(std::string_view text, std::size_t split) {
        JsonReader::DeepNesting deep_nesting;
        JsonReader reader("token", expected_token, deep_nesting);
        feed(reader, text.substr(0, split));
        feed(reader, text.substr(split));
        return verdict(reader);
    }

    ReferenceVerdict byte_at_a_time(std::string_view text) {
        JsonReader::DeepNesting deep_nesting;
        JsonReader reader("token", expected_token, deep_nesting);
        for (std::size_t at = 0; at < text.size(); ++at)
            feed(reader, text.substr(at, 1));
        return verdict(reader);
    }

  private:
    void feed(JsonReader& reader, std::string_view piece) {
        char* const start = block_.get() + capacity - piece.size();
        std::copy(piece.begin(), piece.end(), start);
        reader.feed(start, piece.size());
    }

    std::unique_ptr<char[]> block_ = std::make_unique<char[]>(capacity);
};

// What a text got wrong, and how it was read.
struct Disagreement {
    std::string text;
    std::string how;
    ReferenceVerdict got;
    ReferenceVerdict expected;
};

std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0xf];
        }
    }
    return out;
}

std::string verdict_name(ReferenceVerdict v) {
    return !v.accepted ? "refused" : v.token_matches ? "accepted, the token" : "accepted";
}

struct Tally {
    std::size_t texts = 0;
    std::size_t accepted = 0;
    std::size_t token = 0;
    std::size_t wrong = 0;
    std::vector<Disagreement> first_wrong; // a few, to show
};

// Each text is read at the top, where only an object or null may stand, and in the place of a
// value: the token member's, where a string "x" matches, and an element of its array after a
// number, where the next number follows the comma at once; and there again with sixteen bytes
// after it, which the reader's scans of sixteen bytes at a time need in hand.
constexpr std::pair<std::string_view, std::string_view> contexts[] = {
    {"", ""},
    {"{\"token\":", "}"},
    {"{\"token\":[0,", "]}"},
    {"{\"token\":[0,", "]                }"}};

void check_in_context(Feeder& feeder, const std::string& text, Tally& tally) {
    const ReferenceVerdict expected = reference_read(text, expected_token);
    ++tally.texts;
    tally.accepted += expected.accepted;
    tally.token += expected.token_matches;
    const auto disagree = [&](ReferenceVerdict got, std::string how) {
        if (got == expected) return false;
        if (++tally.wrong <= 5) tally.first_wrong.push_back({text, std::move(how), got, expected});
        return true;
    };
    if (disagree(feeder.whole_then(text, text.size()), "whole")) return;
    if (disagree(feeder.byte_at_a_time(text), "one byte at a time")) return;
    for (std::size_t split = 1; split < text.size(); ++split) {
        if (disagree(feeder.whole_then(text, split), "split at " + std::to_string(split))) return;
    }
}

void check(Feeder& feeder, const std::string& text, Tally& tally) {
    for (const auto& [before, after] : contexts)
        check_in_context(feeder, std::string(before) + text + std::string(after), tally);
}

// The cores this process may run on, which its parent may have narrowed (taskset, a container's
// cpuset) to fewer than the machine has.
std::size_t usable_cores() {
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return static_cast<std::size_t>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

// Every string of 0 to `symbols` symbols over `alphabet`; the first symbol of each decides which
// of the threads takes it.
Tally check_every_text(const std::vector<std::string>& alphabet, int symbols) {
    const std::size_t threads = std::clamp<std::size_t>(usable_cores(), 1, alphabet.size());
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < threads; ++worker) {
        workers.emplace_back([&, worker] {
            Feeder feeder;
            Tally& tally = tallies[worker];
            if (worker == 0) check(feeder, "", tally);
            for (int length = 1; length <= symbols; ++length) {
                std::vector<std::size_t> picks(static_cast<std::size_t>(length), 0);
                for (picks[0] = worker; picks[0] < alphabet.size(); picks[0] += threads) {
                    std::fill(picks.begin() + 1, picks.end(), 0);
                    for (;;) {
                        std::string text;
                        for (const std::size_t pick : picks)
                            text += alphabet[pick];
                        check(feeder, text, tally);
                        // The next string with this first symbol, the last symbol fastest.
                        std::size_t at = picks.size();
                        while (--at > 0 && ++picks[at] == alphabet.size())
                            picks[at] = 0;
                        if (at == 0) break;
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    Tally total;
    for (Tally& tally : tallies) {
        total.texts += tally.texts;
        total.accepted += tally.accepted;
        total.token += tally.token;
        total.wrong += tally.wrong;
        for (Disagreement& wrong : tally.first_wrong)
            total.first_wrong.push_back(std::move(wrong));
    }
    return total;
}

void expect_agreement(const Tally& tally) {
    for (const Disagreement& wrong : tally.first_wrong) {
        ADD_FAILURE() << "\"" << shown(wrong.text) << "\" read " << wrong.how << ": "
                      << verdict_name(wrong.got)
                      << ", the reference: " << verdict_name(wrong.expected);
    }
    EXPECT_EQ(tally.wrong, 0U) << "texts read wrong, of " << tally.texts;
}

// The space is worth reading only if it holds texts of each verdict: accepted, and with the
// token, which the token member's place reaches with the string "x".
void check_space(const std::vector<std::string>& alphabet, const char* symbol_name) {
    const int longest = symbols();
    if (longest == 0) return;
    const Tally tally = check_every_text(alphabet, longest);
    expect_agreement(tally);
    EXPECT_GT(tally.accepted, tally.token);
    EXPECT_GT(tally.token, 0U);
    std::cout << tally.texts << " texts of up to " << longest << " " << symbol_name
              << " in each place: " << tally.accepted << " accepted, " << tally.token
              << " with the token\n";
}

TEST(BoundedSpace, EveryShortStringOfBytes) {
    check_space(byte_alphabet, "bytes");
}

TEST(BoundedSpace, EveryShortStringOfTokens) {
    check_space(token_alphabet, "tokens");
}

} // namespace
