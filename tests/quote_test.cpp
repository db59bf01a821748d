#include <gtest/gtest.h>

#include <string>

#include "quote.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out(quoted_size_limit(text.size()), '\0');
    out.resize(static_cast<std::size_t>(write_quoted(text, out.data()) - out.data()));
    return out;
}

struct Case {
    const char* what;
    std::string text;
    std::string literal; // without the surrounding quotes
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Quote : public testing::TestWithParam<Case> {};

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
                    Case{"astral private use", "\xf4\x8f\xbf\xbf", "\\U0010ffff"}));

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
        Case{"widest output", "\xff\xfe", "\\xff\\xfe"}));

TEST(Quote, SizeLimitHoldsForTheWidestText) {
    const std::string text(1000, '\xff');
    EXPECT_EQ(quoted(text).size(), quoted_size_limit(text.size()));
}

} // namespace
