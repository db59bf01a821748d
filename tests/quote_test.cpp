/*
 * Runs write_quoted on small texts and compares what it writes with the expected literal, byte for
 * byte. The helper quoted sizes the buffer with quoted_size_limit, places misleading bytes after
 * the text and trims the result to the end that write_quoted returns. Two lists feed the same
 * parameterised test: valid characters, kept or escaped by code point, and malformed UTF-8,
 * escaped byte by byte. A last test ties the size limit to the widest output.
 */
#include <gtest/gtest.h>

#include <string>

#include "quote.h"

namespace {

// The text is followed by continuation bytes that are not part of it: a look past its end would
// take them for the rest of a character.
std::string quoted(const std::string& text) {
    // With the text "a\xe2\x82", a read one byte too far would find 80 and accept e2 82 80 as a
    // whole character, where the truncated bytes must be escaped.
    const std::string followed = text + "\x80\x80\x80";
    std::string out(quoted_size_limit(text.size()), '\0');
    // The view shares the storage of followed, which keeps the extra bytes directly behind the
    // text and must outlive the call.
    const char* const end =
        write_quoted(std::string_view(followed).substr(0, text.size()), out.data());
    // The buffer has room for the widest case; the returned pointer is one past the last character
    // written, so the difference is the true length.
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

struct Case {
    const char* what;
    // A std::string, not a pointer, so that a text can hold a zero byte: "other controls" passes
    // its length of 4, without which it would end up empty.
    std::string text;
    std::string literal; // without the surrounding quotes
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Quote : public testing::TestWithParam<Case> {};

// The quotes are added here once, so an empty text must still give a pair of them.
TEST_P(Quote, WritesTheLiteral) {
    EXPECT_EQ(quoted(GetParam().text), "\"" + GetParam().literal + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Quote,
    testing::Values(Case{"empty", "", ""}, Case{"ascii letters and digits", "get09", "get09"},
                    Case{"ascii space", "a b", "a b"},
                    Case{"ascii punctuation", "!#$%&'()*+,-./:;<=>?@[]^_`{|}~",
                         "!#$%&'()*+,-./:;<=>?@[]^_`{|}~"},
                    Case{"quote", "a\"b", "a\\\"b"}, Case{"backslash", "a\\b", "a\\\\b"},
                    Case{"named escapes", "\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
                    Case{"other controls", std::string("\0\x01\x1b\x1f", 4),
                         "\\x00\\x01\\x1b\\x1f"},
                    Case{"delete", "\x7f", "\\x7f"}, Case{"latin letter", "\xc3\xa9", "\xc3\xa9"},
                    Case{"combining mark", "e\xcc\x81", "e\xcc\x81"},
                    Case{"non-ascii digit", "\xd9\xa3", "\xd9\xa3"},
                    Case{"non-ascii punctuation", "\xc2\xbf", "\xc2\xbf"},
                    Case{"symbol", "\xe2\x82\xac", "\xe2\x82\xac"},
                    Case{"c1 control", "\xc2\x85", "\\u0085"},
                    Case{"no-break space", "\xc2\xa0", "\\u00a0"},
                    Case{"ideographic space", "\xe3\x80\x80", "\\u3000"},
                    Case{"line separator", "\xe2\x80\xa8", "\\u2028"},
                    Case{"paragraph separator", "\xe2\x80\xa9", "\\u2029"},
                    Case{"soft hyphen", "\xc2\xad", "\\u00ad"},
                    Case{"zero width joiner", "\xe2\x80\x8d", "\\u200d"},
                    Case{"byte order mark", "\xef\xbb\xbf", "\\ufeff"},
                    Case{"private use", "\xee\x80\x80", "\\ue000"},
                    Case{"unassigned", "\xef\xbf\xbf", "\\uffff"},
                    Case{"replacement character", "\xef\xbf\xbd", "\xef\xbf\xbd"},
                    Case{"astral printable", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                    Case{"astral format character", "\xf3\xa0\x80\x81", "\\U000e0001"},
                    Case{"astral private use", "\xf4\x8f\xbf\xbf", "\\U0010ffff"},
                    // Where one form of escape gives way to the next.
                    Case{"first and last c1 controls", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
                    Case{"either side of the soft hyphen", "\xc2\xa1\xc2\xac\xc2\xad\xc2\xae",
                         "\xc2\xa1\xc2\xac\\u00ad\xc2\xae"},
                    Case{"last two-byte character", "\xdf\xbf", "\xdf\xbf"},
                    Case{"first three-byte character", "\xe0\xa0\x80", "\xe0\xa0\x80"},
                    Case{"noncharacter below U+FFFF", "\xef\xbf\xbe", "\\ufffe"},
                    Case{"first four-byte character", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
                    Case{"unassigned just above U+FFFF", "\xf0\x90\x80\x8c", "\\U0001000c"},
                    Case{"first of the last plane", "\xf4\x80\x80\x80", "\\U00100000"},
                    // Each continuation byte at its lowest and highest.
                    Case{"second byte 80", "\xe2\x80\x90", "\xe2\x80\x90"},
                    Case{"second byte bf", "\xe2\xbf\x80", "\xe2\xbf\x80"},
                    Case{"third byte 80", "\xe2\x82\x80", "\xe2\x82\x80"},
                    Case{"third byte bf", "\xe2\x82\xbf", "\xe2\x82\xbf"},
                    Case{"third of four bytes 80", "\xf0\x9f\x80\x80", "\xf0\x9f\x80\x80"},
                    Case{"third of four bytes bf", "\xf0\x9f\xbf\xbf", "\\U0001ffff"},
                    Case{"fourth byte bf", "\xf0\x9f\x98\xbf", "\xf0\x9f\x98\xbf"},
                    Case{"after e0, bf", "\xe0\xbf\xbf", "\\u0fff"},
                    Case{"after ed, 80", "\xed\x80\x80", "\xed\x80\x80"},
                    Case{"after ed, 9f", "\xed\x9f\xbf", "\\ud7ff"},
                    Case{"after f0, bf", "\xf0\xbf\xbf\xbf", "\\U0003ffff"}));

// Each byte of a malformed sequence is written as its own \x escape, and a valid character after
// it is still recognised: in f0 9f c3 a9 the first two bytes are escaped and c3 a9 is kept. A byte
// that breaks a sequence is judged afresh, so z stays as it is, while 7f is escaped as the delete
// control. Some sequences have well-formed continuation bytes but a forbidden value: e0 80 af
// would be U+002F in too many bytes, ed a0 80 the surrogate U+D800, and f4 90 80 80 U+110000.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, Quote,
    testing::Values(
        Case{"lone continuation", "\x80", "\\x80"}, Case{"byte ff", "\xff", "\\xff"},
        Case{"bytes c0 and c1 are never valid", "\xc0\xaf\xc1\xbf", "\\xc0\\xaf\\xc1\\xbf"},
        Case{"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        Case{"overlong four bytes", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        Case{"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        Case{"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        Case{"lead byte f5", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        Case{"truncated at the end", "a\xe2\x82", "a\\xe2\\x82"},
        Case{"truncated before ascii", "\xe2\x82z", "\\xe2\\x82z"},
        Case{"truncated before a valid character", "\xf0\x9f\xc3\xa9", "\\xf0\\x9f\xc3\xa9"},
        Case{"widest output", "\xff\xfe", "\\xff\\xfe"},
        // Each continuation byte just outside its bounds.
        Case{"second of two bytes 7f", "\xc2\x7f", "\\xc2\\x7f"},
        Case{"second of two bytes c0", "\xc2\xc0", "\\xc2\\xc0"},
        Case{"second of three bytes 7f", "\xe2\x7f\x80", "\\xe2\\x7f\\x80"},
        Case{"second of three bytes c0", "\xe2\xc0\x80", "\\xe2\\xc0\\x80"},
        Case{"third of three bytes 7f", "\xe2\x82\x7f", "\\xe2\\x82\\x7f"},
        Case{"third of three bytes c0", "\xe2\x82\xc0", "\\xe2\\x82\\xc0"},
        Case{"second of four bytes 7f", "\xf1\x7f\x80\x80", "\\xf1\\x7f\\x80\\x80"},
        Case{"second of four bytes c0", "\xf1\xc0\x80\x80", "\\xf1\\xc0\\x80\\x80"},
        Case{"third of four bytes 7f", "\xf0\x9f\x7f\x80", "\\xf0\\x9f\\x7f\\x80"},
        Case{"third of four bytes c0", "\xf0\x9f\xc0\x80", "\\xf0\\x9f\\xc0\\x80"},
        Case{"fourth of four bytes 7f", "\xf0\x9f\x98\x7f", "\\xf0\\x9f\\x98\\x7f"},
        Case{"fourth of four bytes c0", "\xf0\x9f\x98\xc0", "\\xf0\\x9f\\x98\\xc0"},
        Case{"after e0, 9f", "\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
        Case{"after e0, c0", "\xe0\xc0\x80", "\\xe0\\xc0\\x80"},
        Case{"after ed, 7f", "\xed\x7f\x80", "\\xed\\x7f\\x80"},
        Case{"after f0, c0", "\xf0\xc0\x80\x80", "\\xf0\\xc0\\x80\\x80"},
        Case{"after f4, 7f", "\xf4\x7f\x80\x80", "\\xf4\\x7f\\x80\\x80"}));

TEST(Quote, SizeLimitHoldsForTheWidestText) {
    // An invalid byte grows the most, from one byte to the four characters \xff; c2 85 becomes six
    // characters, only three a byte. A thousand such bytes and the two quotes make 4002, and the
    // equality fails if the limit is higher than needed as well as if it is lower.
    const std::string text(1000, '\xff');
    EXPECT_EQ(quoted(text).size(), quoted_size_limit(text.size()));
}

} // namespace
