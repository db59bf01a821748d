// Windows' command line split into UTF-8 arguments, as the Universal C Runtime splits it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

std::vector<std::string> split(const std::u16string& line) {
    // Each buffer exactly as large as the limits say, so that the sanitizers catch an overrun.
    std::vector<char> bytes(windows::argument_bytes_limit(line.size()));
    std::vector<char*> argv(windows::argument_count_limit(line.size()));
    const int count = windows::split_command_line(line.c_str(), bytes.data(), argv.data());
    EXPECT_EQ(argv[static_cast<std::size_t>(count)], nullptr);
    return {argv.begin(), argv.begin() + count};
}

struct Case {
    const char* what;
    std::u16string line;
    std::vector<std::string> arguments; // the program's name first
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, SplitsAsTheCRuntimeDoes) {
    EXPECT_EQ(split(GetParam().line), GetParam().arguments);
}

// The C runtime's own examples, and what its rules make of the rest.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLine,
    testing::Values(
        Case{"empty", u"", {""}}, Case{"program alone", u"p.exe", {"p.exe"}},
        Case{"verb and host", u"p.exe get example.org", {"p.exe", "get", "example.org"}},
        Case{"spaces and tabs between", u"p.exe \t get\t\t  x  ", {"p.exe", "get", "x"}},
        Case{"a tab ends the program's name", u"p.exe\tget x", {"p.exe", "get", "x"}},
        Case{"quoted program name keeps its backslashes and spaces",
             u"\"C:\\Program Files\\p.exe\" get",
             {"C:\\Program Files\\p.exe", "get"}},
        Case{
            "quote in the program name's middle", u"C:\\a\" b\"\\p.exe x", {"C:\\a b\\p.exe", "x"}},
        Case{"backslashes before a quote in the program name are plain",
             u"a\\\\\"b c\" x",
             {"a\\\\b c", "x"}},
        Case{"leading space: an empty program name", u" get x", {"", "get", "x"}},
        Case{"quoted argument with a space", u"p \"a b\" c", {"p", "a b", "c"}},
        Case{"empty quoted argument", u"p \"\" x", {"p", "", "x"}},
        Case{"quotes inside an argument join", u"p a\"b c\"d", {"p", "ab cd"}},
        Case{"escaped quote", u"p a\\\"b", {"p", "a\"b"}},
        Case{"two backslashes then a quote", u"p \"a\\\\\" b", {"p", "a\\", "b"}},
        Case{"three backslashes then a quote", u"p a\\\\\\\"b", {"p", "a\\\"b"}},
        Case{"four backslashes then a quote", u"p \"a\\\\\\\\\" b", {"p", "a\\\\", "b"}},
        Case{"backslashes without a quote are plain", u"p a\\\\b\\ c\\", {"p", "a\\\\b\\", "c\\"}},
        Case{"two quotes inside a quoted part: one quote", u"p \"a\"\"b\" c", {"p", "a\"b", "c"}},
        Case{"two quotes outside one: an empty part", u"p a\"\"b", {"p", "ab"}},
        Case{"three quotes", u"p \"\"\"a\"\"\" b", {"p", "\"a\"", "b"}},
        Case{"unclosed quote runs to the end", u"p \"a b", {"p", "a b"}},
        Case{"unclosed quote at the end", u"p a\"", {"p", "a"}},
        Case{"unclosed quote after a space", u"p x \"", {"p", "x", ""}},
        Case{"other white space is part of an argument", u"p a\nb\rc\vd", {"p", "a\nb\rc\vd"}},
        Case{"a line feed alone", u"p \n", {"p", "\n"}}));

// Each argument from UTF-16 to UTF-8; a surrogate without its pair keeps its three bytes, which
// are not valid UTF-8, so that it is neither lost nor taken for another character.
INSTANTIATE_TEST_SUITE_P(
    Encoding, CommandLine,
    testing::Values(Case{"two-byte character", u"p \u00e9", {"p", "\xc3\xa9"}},
                    Case{"three-byte character", u"p \u20ac", {"p", "\xe2\x82\xac"}},
                    Case{"largest in the first plane", u"p \uffff", {"p", "\xef\xbf\xbf"}},
                    Case{"pair of surrogates", u"p \U0001F600", {"p", "\xf0\x9f\x98\x80"}},
                    Case{"last character", u"p \U0010FFFF", {"p", "\xf4\x8f\xbf\xbf"}},
                    Case{"lone high surrogate",
                         u"p a\xd800"
                         u"b",
                         {"p", "a\xed\xa0\x80"
                               "b"}},
                    Case{"lone high surrogate at the end", u"p \xdbff", {"p", "\xed\xaf\xbf"}},
                    Case{"lone low surrogate", u"p \xdc00", {"p", "\xed\xb0\x80"}},
                    Case{"low before high", u"p \xdc00\xd800", {"p", "\xed\xb0\x80\xed\xa0\x80"}},
                    Case{"two high surrogates then a low",
                         u"p \xd800\xd83d\xde00",
                         {"p", "\xed\xa0\x80\xf0\x9f\x98\x80"}},
                    Case{"high surrogate ending an argument, low starting the next",
                         u"p \xd800 \xdc00",
                         {"p", "\xed\xa0\x80", "\xed\xb0\x80"}},
                    Case{"pair split by a quote is still a pair",
                         u"p \xd83d\"\xde00\"",
                         {"p", "\xf0\x9f\x98\x80"}},
                    Case{"lone surrogate in the program name", u"\xd800 x", {"\xed\xa0\x80", "x"}},
                    Case{
                        "null character ends the line", std::u16string(u"p a\0b", 5), {"p", "a"}}));

// The limits hold for the lines that fill them most: the most arguments, and the most bytes.
TEST(CommandLineLimits, HoldForTheFullestLines) {
    std::u16string arguments = u"p";
    for (int i = 0; i < 1000; ++i)
        arguments += u" x";
    EXPECT_EQ(split(arguments).size(), 1001U);
    std::u16string odd;
    for (int i = 0; i < 1000; ++i)
        odd += u"x ";
    EXPECT_EQ(split(odd).size(), 1000U);
    EXPECT_EQ(split(std::u16string(1000, u'\u20ac')).front().size(), 3000U);
    std::u16string wide = u"\u20ac";
    for (int i = 0; i < 1000; ++i)
        wide += u" \xd800";
    EXPECT_EQ(split(wide).size(), 1001U);
}

} // namespace
