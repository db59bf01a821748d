// The helper as its clients see it: arguments in, and the answer, message and exit status they
// decide; arguments of every length and byte.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "canned_texts.h"
#include "helper.h"
#include "near_misses.h"

namespace {

// One run and its exact outcome. The tables below fill it by position, so the order of the fields
// matters: arguments, standard output, standard error, exit status.
struct Expected {
    std::vector<std::string> arguments;
    std::string output;
    std::string error;
    int status;
};

// GoogleTest finds this by its name and calls it to describe a parameter. The brackets make an
// empty argument or a trailing space visible.
void PrintTo(const Expected& expected, std::ostream* os) {
    *os << "arguments:";
    for (const auto& argument : expected.arguments)
        *os << " [" << argument << "]";
}

void expect_outcome(const Expected& expected, const Outcome& outcome) {
    expect_outcome(outcome, expected.status, expected.output, expected.error);
}

// Standard input a regular file with data, so that reading any of it shows in its offset.
Outcome run_with_unread_input(const std::vector<std::string>& arguments) {
    const int fd = file_with("{\"token\":\"" + token + "\"}");
    HelperRun run;
    run.arguments = arguments;
    run.input_fd = fd;
    Outcome outcome = run_helper(run);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "standard input was read";
    close(fd);
    return outcome;
}

// One test body serves all the tables below, so each of their cases checks the outcome and also
// that standard input was left alone.
class AnswersWithoutReadingInput : public testing::TestWithParam<Expected> {};

TEST_P(AnswersWithoutReadingInput, ExactBytesAndStatus) {
    if (!arguments_reach_the_helper(GetParam().arguments))
        GTEST_SKIP() << "this system cannot pass these bytes as arguments";
    expect_outcome(GetParam(), run_with_unread_input(GetParam().arguments));
}

// The count is checked before the verb: a lone host gives the message about too few arguments, not
// an unknown subcommand. Arguments past the second change nothing. The two kinds of message differ
// in form: an unknown verb is quoted, escaped and followed by a newline, while a host that can't
// be forgotten is shown byte for byte with nothing after it, so a percent sign or a newline in it
// comes through as it is.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsAndVerbs, AnswersWithoutReadingInput,
    testing::Values(
        Expected{{}, "", not_enough, 1}, Expected{{"get"}, "", not_enough, 1},
        Expected{{"store"}, "", not_enough, 1}, Expected{{"example.org"}, "", not_enough, 1},
        Expected{{"GET", "example.org"}, "", "unknown subcommand \"GET\"\n", 1},
        Expected{{"Store", "example.org"}, "", "unknown subcommand \"Store\"\n", 1},
        Expected{{"", "example.org"}, "", "unknown subcommand \"\"\n", 1},
        Expected{{"ge\tt", "x"}, "", "unknown subcommand \"ge\\tt\"\n", 1},
        Expected{{"\xff", "x"}, "", "unknown subcommand \"\\xff\"\n", 1},
        Expected{{"a\"b\\c", "x"}, "", "unknown subcommand \"a\\\"b\\\\c\"\n", 1},
        Expected{{"get ", "x"}, "", "unknown subcommand \"get \"\n", 1},
        Expected{
            {"\xc3\xa9t\xe2\x80\xa8", "x"}, "", "unknown subcommand \"\xc3\xa9t\\u2028\"\n", 1},
        Expected{{"forget", "example.org"}, "", "", 0},
        Expected{{"forget", "example.org", "extra"}, "", "", 0},
        Expected{{"forget", "failing.example.org"},
                 "",
                 "can't forget credentials for failing.example.org",
                 1},
        Expected{{"forget", "alternate.example.org"},
                 "",
                 "can't forget credentials for alternate.example.org",
                 1},
        Expected{{"forget", "Example.org"}, "", "can't forget credentials for Example.org", 1},
        Expected{{"forget", ""}, "", "can't forget credentials for ", 1},
        Expected{{"forget", "%q \n"}, "", "can't forget credentials for %q \n", 1}));

// The verb is the raw bytes passed to the helper, and the literal is what should stand between the
// quotes. They are given apart so that the expected escapes are spelled out by hand, not computed
// by the code under test.
Expected unknown_verb(const std::string& verb, const std::string& literal) {
    return {{verb, "example.org"}, "", "unknown subcommand \"" + literal + "\"\n", 1};
}

// An unknown verb's literal at each bound of strict UTF-8 and of the \x, \u and \U forms.
INSTANTIATE_TEST_SUITE_P(
    QuotedVerbs, AnswersWithoutReadingInput,
    testing::Values(
        // Two bytes: the lowest and highest leads, the lowest and highest code points.
        unknown_verb("\xc0\x80", "\\xc0\\x80"), unknown_verb("\xc1\xbf", "\\xc1\\xbf"),
        unknown_verb("\xc2\x80", "\\u0080"), unknown_verb("\xc2\x9f", "\\u009f"),
        unknown_verb("\xc2\xa0", "\\u00a0"), unknown_verb("\xdf\x80", "\xdf\x80"),
        unknown_verb("\xdf\xbf", "\xdf\xbf"), unknown_verb("\xc2\xc0", "\\xc2\\xc0"),
        // Three bytes: overlong forms, the surrogates, the ends of the range.
        unknown_verb("\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"),
        unknown_verb("\xe0\xa0\x80", "\xe0\xa0\x80"), unknown_verb("\xed\x9f\xbf", "\\ud7ff"),
        unknown_verb("\xed\xa0\x80", "\\xed\\xa0\\x80"), unknown_verb("\xee\x80\x80", "\\ue000"),
        unknown_verb("\xef\xbf\xbf", "\\uffff"), unknown_verb("\xe2\x80\x80", "\\u2000"),
        unknown_verb("\xe2\x82\xbf", "\xe2\x82\xbf"),
        // The third byte out of range, or missing.
        unknown_verb("\xe2\x82\xc0", "\\xe2\\x82\\xc0"),
        unknown_verb("\xe2\x82\x7f", "\\xe2\\x82\\x7f"), unknown_verb("\xe2\x82", "\\xe2\\x82"),
        unknown_verb("\xe2\x82x", "\\xe2\\x82x"),
        // Four bytes: overlong forms, the first past \uffff, the last, past U+10FFFF.
        unknown_verb("\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"),
        unknown_verb("\xf0\x90\x80\x80", "\xf0\x90\x80\x80"),
        unknown_verb("\xf0\x90\x80\x8c", "\\U0001000c"),
        unknown_verb("\xf3\xa0\x80\x81", "\\U000e0001"),
        unknown_verb("\xf4\x8f\xbf\xbf", "\\U0010ffff"),
        unknown_verb("\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"),
        unknown_verb("\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"),
        // The third or fourth byte out of range, or the last missing.
        unknown_verb("\xf0\x9f\xc0\x80", "\\xf0\\x9f\\xc0\\x80"),
        unknown_verb("\xf0\x9f\x98\xc0", "\\xf0\\x9f\\x98\\xc0"),
        unknown_verb("\xf0\x9f\x98", "\\xf0\\x9f\\x98")));

// Hosts are compared byte for byte: another letter case, a final dot, a port or a leading space
// each make a different host. A host with nothing canned is no error for this verb, which answers
// with an empty object and status 0. Only the failing host gives status 1, and its message, unlike
// the one from forget, ends in a newline.
INSTANTIATE_TEST_SUITE_P(
    Get, AnswersWithoutReadingInput,
    testing::Values(
        Expected{{"get", "example.org"}, primary_answer, "", 0},
        Expected{{"get", "example.org", "more", "arguments"}, primary_answer, "", 0},
        Expected{{"get", "alternate.example.org"}, "{\"username\":\"quomby\"}", "", 0},
        Expected{{"get", "failing.example.org"}, "", "failing because you told me to fail\n", 1},
        Expected{{"get", "failing.example.org", "extra"},
                 "",
                 "failing because you told me to fail\n",
                 1},
        Expected{{"get", "other.example.org"}, "{}", "", 0}, Expected{{"get", ""}, "{}", "", 0},
        Expected{{"get", "EXAMPLE.ORG"}, "{}", "", 0},
        Expected{{"get", "example.org."}, "{}", "", 0},
        Expected{{"get", "example.orh"}, "{}", "", 0},
        Expected{{"get", "example.org:443"}, "{}", "", 0},
        Expected{{"get", " example.org"}, "{}", "", 0},
        Expected{{"get", "failing.example.orG"}, "{}", "", 0},
        Expected{{"get", "alternate.example.or"}, "{}", "", 0}));

// Near misses of each verb are unknown verbs; near misses of each canned host are hosts with
// nothing canned.
std::vector<Expected> near_miss_cases() {
    std::vector<Expected> cases;
    for (const std::string& verb : verbs) {
        for (const std::string& miss : near_misses(verb))
            cases.push_back(unknown_verb(miss, miss));
    }
    for (const std::string& miss : near_misses_of_hosts()) {
        cases.push_back({{"get", miss}, "{}", "", 0});
        cases.push_back({{"forget", miss}, "", "can't forget credentials for " + miss, 1});
    }
    return cases;
}

// ValuesIn copies the cases, so the temporary vector may go away afterwards.
INSTANTIATE_TEST_SUITE_P(NearMisses, AnswersWithoutReadingInput,
                         testing::ValuesIn(near_miss_cases()));

TEST(ArgumentFaults, LongestHostIsShownWhole) {
    const std::string host(longest_argument, 'h');
    const Outcome outcome = run_helper({"forget", host});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "can't forget credentials for " + host);
    EXPECT_EQ(run_helper({"get", host}).output, "{}");
}

TEST(ArgumentFaults, LongestVerbAtItsWidestWhenQuoted) {
    const std::string verb(longest_argument, '\xff');
    if (!arguments_reach_the_helper({verb}))
        GTEST_SKIP() << "this system cannot pass these bytes as arguments";
    std::string literal;
    for (std::size_t i = 0; i < verb.size(); ++i)
        literal += "\\xff";
    const Outcome outcome = run_helper({verb, "example.org"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "unknown subcommand \"" + literal + "\"\n");
}

// Every byte but NUL, in order: no two of them form a valid UTF-8 sequence, so each byte from
// 0x80 up stands alone. What each byte becomes, sixteen bytes a line, is written out rather than
// worked out.
TEST(ArgumentFaults, EveryByteValue) {
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    const char* const quoted_lines[] = {
        R"b(\x01\x02\x03\x04\x05\x06\a\b\t\n\v\f\r\x0e\x0f)b",                   // 0x01
        R"b(\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f)b", // 0x10
        R"b( !\"#$%&'()*+,-./)b",                                                // 0x20
        R"b(0123456789:;<=>?)b",                                                 // 0x30
        R"b(@ABCDEFGHIJKLMNO)b",                                                 // 0x40
        R"b(PQRSTUVWXYZ[\\]^_)b",                                                // 0x50
        R"b(`abcdefghijklmno)b",                                                 // 0x60
        R"b(pqrstuvwxyz{|}~\x7f)b",                                              // 0x70
        R"b(\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f)b", // 0x80
        R"b(\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f)b", // 0x90
        R"b(\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf)b", // 0xa0
        R"b(\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf)b", // 0xb0
        R"b(\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf)b", // 0xc0
        R"b(\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf)b", // 0xd0
        R"b(\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef)b", // 0xe0
        R"b(\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff)b", // 0xf0
    };
    std::string literal;
    for (const char* line : quoted_lines)
        literal += line;
    if (!arguments_reach_the_helper({bytes}))
        GTEST_SKIP() << "this system cannot pass these bytes as arguments";
    Outcome outcome = run_helper({bytes, bytes});
    EXPECT_EQ(outcome.error, "unknown subcommand \"" + literal + "\"\n");
    outcome = run_helper({"store", bytes}, "{}");
    EXPECT_EQ(outcome.error, "can't store credentials for " + bytes);
    outcome = run_helper({"get", bytes});
    EXPECT_EQ(outcome.output, "{}");
}

} // namespace
