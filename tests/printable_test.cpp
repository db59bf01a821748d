/*
 * Compares is_printable with the general categories in the installed UnicodeData file, then with a
 * short list of fixed cases. The first test builds a table of expected answers from the file, one
 * entry per code point, and walks the whole range; it is skipped where the file cannot be opened.
 * The second needs no file, so it still checks the chosen boundaries then.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "printable.h"

namespace {

// Every code point against the Unicode data the table was generated from.
TEST(Printable, MatchesUnicodeDataOnEveryCodePoint) {
    std::ifstream data(UNICODE_DATA_PATH);
    if (!data) GTEST_SKIP() << UNICODE_DATA_PATH << " is not installed (Debian: unicode-data)";

    // Unlisted code points are unassigned, so not printable.
    std::vector<bool> printable(0x110000, false);
    std::string line;
    char32_t range_first = 0;
    while (std::getline(data, line)) {
        std::vector<std::string> fields;
        std::stringstream columns(line);
        for (std::string field; std::getline(columns, field, ';');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 3U) << line;
        const auto code = static_cast<char32_t>(std::stoul(fields[0], nullptr, 16));
        const std::string& name = fields[1];
        // A large block is given as two lines, its first and last code points: AC00 and D7A3 stand
        // for the Hangul syllables between them too. The first line only sets the start, and the
        // loop below fills the range when the last arrives.
        if (name.ends_with(", First>")) {
            range_first = code;
            continue;
        }
        const char32_t first = name.ends_with(", Last>") ? range_first : code;
        // The category's first letter decides: letters, marks, numbers, punctuation and symbols
        // are printable, while separators (Z) and others (C) are not.
        const bool in_class = std::string("LMNPS").find(fields[2][0]) != std::string::npos;
        for (char32_t c = first; c <= code; ++c)
            printable[c] = in_class;
    }
    // The ASCII space has category Zs, so the loop has marked it false; it is the one separator
    // that counts as printable.
    printable[' '] = true;

    for (char32_t c = 0; c < 0x110000; ++c) {
        ASSERT_EQ(is_printable(c), printable[c]) << std::hex << "U+" << static_cast<unsigned>(c);
    }
}

TEST(Printable, KnownCases) {
    struct Case {
        char32_t code_point;
        bool printable;
    };
    const Case cases[] = {
        {'a', true},       {'~', true},       {' ', true},     {'\t', false},    {0x7f, false},
        {0x00a0, false},   {0x00ad, false},   {0x00e9, true},  {0x0301, true},   {0x2028, false},
        {0x3000, false},   {0x4e00, true},    {0x9fff, true},  {0xac00, true},   {0xd7a3, true},
        {0xd800, false},   {0xe000, false},   {0xfeff, false}, {0xfffd, true},   {0xffff, false},
        {0x1f600, true},   {0x20000, true},   {0x323af, true}, {0xe0001, false}, {0xf0000, false},
        {0x10ffff, false}, {0x110000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_printable(c.code_point), c.printable)
            << std::hex << "U+" << static_cast<unsigned>(c.code_point);
    }
}

} // namespace
