#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "canned_texts.h"
#include "json_reader.h"
#include "reference_json_reader.h"

namespace {

// Each piece goes in a buffer of its own, just large enough, so that a look past its end finds
// no later piece there, and the sanitizers report it.
void feed_alone(JsonReader& reader, std::string_view piece) {
    // The copy dies when this function returns, so a reader that kept a pointer into an earlier
    // piece would be caught by the sanitizers as well. An empty piece makes an empty vector, whose
    // data() may be null, and so tests feeding zero bytes.
    const std::vector<char> copy(piece.begin(), piece.end());
    reader.feed(copy.data(), copy.size());
}

ReferenceVerdict verdict(const JsonReader& reader) {
    return {reader.accepted(), reader.accepted() && reader.member_matches()};
}

ReferenceVerdict read_in_pieces(std::string_view text, std::size_t first_piece,
                                std::size_t piece = 0) {
    JsonReader::DeepNesting deep_nesting;
    JsonReader reader("token", token, deep_nesting);
    feed_alone(reader, text.substr(0, first_piece));
    for (std::size_t at = first_piece; at < text.size(); at += piece) {
        feed_alone(reader, text.substr(at, piece));
    }
    return verdict(reader);
}

// In pieces of random sizes from 1 to `largest_piece` bytes.
ReferenceVerdict read_in_random_pieces(std::string_view text, std::mt19937& random,
                                       std::size_t largest_piece) {
    JsonReader::DeepNesting deep_nesting;
    JsonReader reader("token", token, deep_nesting);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t piece =
            std::min<std::size_t>(1 + random() % largest_piece, text.size() - at);
        feed_alone(reader, text.substr(at, piece));
        at += piece;
    }
    return verdict(reader);
}

// The first piece is the whole text, so the loop in read_in_pieces does not run and its zero piece
// size does no harm. An empty text still reaches the reader, as one empty piece.
ReferenceVerdict read_whole(std::string_view text) {
    return read_in_pieces(text, text.size());
}

// The verdict must not depend on where the pieces break: one byte at a time, and split in two
// at every byte boundary.
void expect_same_in_any_pieces(std::string_view text, ReferenceVerdict whole) {
    // A first piece of 0 bytes means the reader is also fed nothing at all before the first byte,
    // which must not change its verdict.
    EXPECT_EQ(read_in_pieces(text, 0, 1), whole) << "fed one byte at a time";
    for (std::size_t split = 1; split < text.size(); ++split) {
        // Passing the full size as the second piece takes all that remains, so a text of four
        // bytes is split at 1, 2 and 3. The assertion leaves this function at the first wrong
        // split, so one defect does not fill the log with thousands of like failures.
        ASSERT_EQ(read_in_pieces(text, split, text.size()), whole) << "split at " << split;
    }
}

// The three outcomes a case can name. `accepted` means valid JSON whose token does not match, so a
// case expecting it fails just as surely when the reader wrongly reports a match.
enum Verdict { refused, accepted, token_ok };

struct Case {
    std::string what;
    std::string text;
    Verdict verdict;
};

// GoogleTest finds this overload when it prints a parameter. Without it, it would fall back to
// dumping the bytes of the struct, which say nothing about the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class Reader : public testing::TestWithParam<Case> {};

// Turns the case's verdict into the two flags: refused is {false, false}, accepted {true, false},
// token_ok {true, true}. The reference reader must meet the same expectation, which is what lets
// the random tests rely on it.
TEST_P(Reader, DecidesTheText) {
    const Case& c = GetParam();
    const ReferenceVerdict expected{c.verdict != refused, c.verdict == token_ok};
    const ReferenceVerdict whole = read_whole(c.text);
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(reference_read(c.text, token), expected) << "the reference reader disagrees";
    // Trying every split reads the text once per byte, so the cost grows with the square of its
    // length: 4096 bytes already mean some 16 million bytes fed. Longer texts, such as the nesting
    // cases of about 20000 bytes and up, are read whole only.
    if (c.text.size() <= 4096) expect_same_in_any_pieces(c.text, whole);
}

// nested(2, "[", "]") gives "[[]]". With an opening such as {"a": the innermost value is left out,
// and the caller inserts it at depth times the length of the opening, which is where the openings
// end: 5 * 9999 for that one.
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// 2^1024 - 2^970, the least magnitude that rounds to infinity.
const std::string halfway =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";
// The number has 309 digits and ends in 2; this keeps the first 308 and ends in 1. One less in the
// last place is enough to round down to the largest double, so the reader has to compare all the
// digits and not just the leading ones.
const std::string halfway_less_one = halfway.substr(0, 308) + "1";

// Puts a value where any JSON value may stand, since the top of a text takes only an object or
// null. The value is pasted as it is, which lets cases pass broken ones such as "[1}". The name is
// not "token", so these texts can at best be accepted.
std::string member(const std::string& value) {
    return "{\"x\":" + value + "}";
}

// Lets an instantiation join its written table with generated cases in one expression. The left
// side is taken by value, so it can be appended to and returned.
std::vector<Case> operator+(std::vector<Case> cases, const std::vector<Case>& more) {
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

std::string all_escaped(const std::string& text, bool upper_case) {
    std::string escaped;
    for (const char c : text)
        escaped += u_escape(static_cast<unsigned char>(c), upper_case);
    return escaped;
}

// Each white space character in every place white space may stand.
std::string spaced(char c) {
    // Each underscore marks a place for white space, and the text has no other underscore. Passing
    // '_' itself returns the template unchanged, which WhiteSpaceIsFourBytesInEveryPlace uses to
    // find the places.
    std::string text = "_{_\"a\"_:_[_1_,_\"s\"_,_{_}_,_[_]_]_,_\"b\"_:_{_\"c\"_:_0.5_}_}_";
    for (char& at : text) {
        if (at == '_') at = c;
    }
    return text;
}

// Each letter after the first of each literal, changed: inside, and at the top where only null
// may stand.
std::vector<Case> misspelt_literals() {
    std::vector<Case> cases;
    for (const std::string word : {"true", "false", "null"}) {
        for (std::size_t i = 1; i < word.size(); ++i) {
            // Subtracting 32 turns the letter to upper case and adding 1 gives the next letter:
            // "true" yields "tRue" and "tsue" for its second letter. Both kinds matter, as a
            // comparison that ignores case would pass only the first.
            for (const int change : {-32, 1}) {
                std::string wrong = word;
                wrong[i] = static_cast<char>(wrong[i] + change);
                cases.push_back({"misspelt " + wrong, member("[" + wrong + "]"), refused});
                // true and false are refused at the top even when spelt right, so a misspelling
                // there would show nothing; only null can tell the two apart.
                if (word == "null")
                    cases.push_back({"misspelt " + wrong + " at the top", wrong, refused});
            }
        }
    }
    return cases;
}

// Strings one byte away from `target`, which must not pass for it, each with what was changed.
std::vector<std::pair<std::string, std::string>> one_byte_away(const std::string& target) {
    // Raises one byte by one: for "token", position 4 gives "tokeo" and position 0 gives "uoken".
    // The cases built from these expect the text to be accepted, so the raised byte must still be
    // one that may stand raw in a string, not a quote or a backslash.
    const auto changed = [&](std::size_t at) {
        std::string text = target;
        ++text[at];
        return text;
    };
    std::string high_bit = target;
    // Turns 'n', 0x6e, into 0xee. A comparison that looked at only seven bits of each byte would
    // take it for the letter.
    high_bit.back() = static_cast<char>(high_bit.back() | 0x80);
    // Made unsigned before it is combined with 0xf000, so that a last byte with its high bit set
    // could not be widened with ones and spoil the code point.
    const auto last = static_cast<unsigned char>(target.back());
    return {
        {"with its last byte changed", changed(target.size() - 1)},
        {"with its first byte changed", changed(0)},
        {"with a middle byte changed", changed(target.size() / 2)},
        {"one byte short", target.substr(0, target.size() - 1)},
        {"without its first byte", target.substr(1)},
        {"one byte long", target + target.back()},
        {"with the high bit of its last byte set", high_bit},
        // Escapes whose low byte is the letter.
        {"with its first letter escaped as U+01xx",
         u_escape(0x100U | static_cast<unsigned char>(target[0])) + target.substr(1)},
        {"with its last letter escaped as U+F0xx",
         target.substr(0, target.size() - 1) + u_escape(0xf000U | last, true)},
    };
}

// Escapes that stand for a character of their own, put in the middle of a string.
const std::pair<const char*, std::string> inserted_escapes[] = {
    {"quote", "\\\""},
    {"backslash", "\\\\"},
    {"solidus", "\\/"},
    {"backspace", "\\b"},
    {"form feed", "\\f"},
    {"line feed", "\\n"},
    {"carriage return", "\\r"},
    {"tab", "\\t"},
    {"ascii unicode", "\\u0041"},
    {"non-ascii unicode", "\\u00e9"},
};

// The letters of `target` that are also the letters of simple escapes, each escaped: \t is a tab,
// never a t.
std::vector<std::pair<std::string, std::string>> letters_escaped(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> texts;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (std::string_view("bfnrt").find(target[i]) == std::string_view::npos) continue;
        texts.emplace_back("with its letter " + std::to_string(i) + " as an escape",
                           target.substr(0, i) + "\\" + target.substr(i));
    }
    return texts;
}

// Names and values that come near "token" and the token without being them, whole and with
// sixteen bytes to spare after them, where strings are scanned many bytes at a time.
std::vector<Case> token_near_misses() {
    const std::string spare(16, ' ');
    std::vector<Case> cases;
    // Adds each case twice: once with the closing brace right after the value's quote, where the
    // text soon runs out, and once with sixteen spaces between. A fast scan and a byte-by-byte one
    // have to reach the same verdict.
    const auto add = [&](const std::string& what, const std::string& name, const std::string& value,
                         Verdict verdict) {
        const std::string text = "{\"" + name + "\":\"" + value + "\"";
        cases.push_back({what, text + "}", verdict});
        cases.push_back({what + ", space after", text + spare + "}", verdict});
    };
    // Only the spaced form is added here, as the Token cases already have the token with nothing
    // after it.
    cases.push_back(
        {"the token with space after", "{\"token\":\"" + token + "\"" + spare + "}", token_ok});
    add("the token, escaped in upper case", all_escaped("token", true), all_escaped(token, true),
        token_ok);
    add("the token, escaped in lower case", all_escaped("token", false), all_escaped(token, false),
        token_ok);
    add("the name with an upper-case escape", "t" + u_escape('o', true) + "ken", token, token_ok);
    std::vector<std::pair<std::string, std::string>> names = one_byte_away("token");
    std::vector<std::pair<std::string, std::string>> values = one_byte_away(token);
    // Each escape goes inside the name and inside the token in turn, after three and after seven
    // bytes, so the reader has already matched a prefix when it meets the escape and must then
    // give up the match.
    for (const auto& [what, escape] : inserted_escapes) {
        names.emplace_back(std::string("with a ") + what + " escape inside", "tok" + escape + "en");
        values.emplace_back(std::string("with a ") + what + " escape inside",
                            token.substr(0, 7) + escape + token.substr(7));
    }
    for (const auto& miss : letters_escaped("token"))
        names.push_back(miss);
    for (const auto& miss : letters_escaped(token))
        values.push_back(miss);
    // One side is spoilt at a time: a near name with the right token here, the right name with a
    // near token below. Otherwise one mismatch could hide that the other was overlooked.
    for (const auto& [what, name] : names)
        add("the name " + what, name, token, accepted);
    for (const auto& [what, value] : values)
        add("the token " + what, "token", value, accepted);
    return cases;
}

// The top takes one object or null, with the four white space characters around it, and nothing
// after it. GoogleTest names cases by their index by default, so one put in the middle renumbers
// those behind it, and the generated misspellings go last.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Reader,
    testing::ValuesIn(
        std::vector<Case>{
            Case{"empty", "", refused},
            Case{"white space alone", " \t\r\n", refused},
            Case{"empty object", "{}", accepted},
            Case{"null", "null", accepted},
            Case{"null in white space", " \n null\t", accepted},
            Case{"array at the top", "[]", refused},
            Case{"string at the top", "\"x\"", refused},
            Case{"number at the top", "1", refused},
            Case{"true at the top", "true", refused},
            Case{"two objects", "{}{}", refused},
            Case{"object then garbage", "{} x", refused},
            Case{"trailing comma in object", "{\"a\":1,}", refused},
            Case{"trailing comma in array", member("[1,]"), refused},
            Case{"missing comma", "{\"a\":1 \"b\":2}", refused},
            Case{"missing colon", "{\"a\" 1}", refused},
            Case{"unclosed", "{\"a\":1", refused},
            Case{"mismatched bracket", member("[1}"), refused},
            Case{"single quotes", "{'a':1}", refused},
            Case{"unquoted name", "{a:1}", refused},
            Case{"comment", "{}/**/", refused},
            Case{"line comment", "{\"a\":1//\n}", refused},
            Case{"byte order mark", "\xef\xbb\xbf{}", refused},
            Case{"form feed is not white space", "{\f}", refused},
            Case{"no-break space is not white space", "{\xc2\xa0}", refused},
            Case{"all kinds nested", member("[1,-0.5e+3,\"s\",true,false,null,{},[],{\"a\":[{}]}]"),
                 accepted},
            Case{"white space everywhere", " { \"a\" : [ 1 , { } ] , \"b\" : null } ", accepted},
            Case{"truncated true", member("tru"), refused},
            Case{"truex", member("truex"), refused},
            Case{"capital True", member("True"), refused},
            Case{"nul at the top", "nul", refused},
            Case{"nullx at the top", "nullx", refused},
            Case{"NaN", member("NaN"), refused},
            Case{"Infinity", member("Infinity"), refused},
            Case{"-Infinity", member("-Infinity"), refused},
            Case{"spaces everywhere", spaced(' '), accepted},
            Case{"tabs everywhere", spaced('\t'), accepted},
            Case{"line feeds everywhere", spaced('\n'), accepted},
            Case{"carriage returns everywhere", spaced('\r'), accepted},
            Case{"vertical tab is not white space", "{\v}", refused}} +
        misspelt_literals()));

// The verdict on a large number depends on its value, not its notation. The halfway point as
// -0.000 plus its 309 digits plus 000e312 is the same number again, since the point moves back
// over 3 + 309 places, and is refused. A 1 with 1000 zeros and e-800 is 1e200 and accepted; with
// e-691 it is 1e309 and refused. Results too small for a double are accepted.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Reader,
    testing::Values(
        Case{"zero", member("0"), accepted}, Case{"minus zero", member("-0"), accepted},
        Case{"leading zero", member("01"), refused},
        Case{"minus leading zero", member("-01"), refused},
        Case{"bare minus", member("-"), refused}, Case{"plus sign", member("+1"), refused},
        Case{"trailing point", member("1."), refused}, Case{"leading point", member(".5"), refused},
        Case{"point then exponent", member("1.e5"), refused},
        Case{"bare exponent", member("1e"), refused},
        Case{"exponent sign only", member("1e+"), refused},
        Case{"exponent forms", member("[1E5,1e-5,1e+5,0e0,0.0E-0]"), accepted},
        Case{"hex", member("0x10"), refused},
        Case{"largest double", member("1.7976931348623157e308"), accepted},
        Case{"rounds down to the largest double", member("1.7976931348623158e308"), accepted},
        Case{"just below the halfway point", member(halfway_less_one + ".9999"), accepted},
        Case{"the halfway point rounds to infinity", member(halfway), refused},
        Case{"the halfway point with more digits", member(halfway + "000001"), refused},
        Case{"the halfway point written with an exponent and zeros",
             member("-0.000" + halfway + "000e312"), refused},
        Case{"the halfway point less its last digit", member(halfway.substr(0, 308) + "e1"),
             accepted},
        Case{"the halfway point as a fraction",
             member(halfway.substr(0, 1) + "." + halfway.substr(1) + "e308"), refused},
        Case{"1e308", member("1e308"), accepted}, Case{"1e309", member("1e309"), refused},
        Case{"2e308", member("2e308"), refused}, Case{"minus 2e308", member("-2e308"), refused},
        Case{"9e307", member("9e307"), accepted}, Case{"0.2e309", member("0.2e309"), refused},
        Case{"1.8e308", member("1.8e308"), refused},
        Case{"the largest double in integer digits", member("17976931348623157e292"), accepted},
        Case{"above the halfway point in integer digits", member("17976931348623159e292"), refused},
        Case{"minus 1e309", member("-1e309"), refused}, Case{"10e308", member("10e308"), refused},
        Case{"0.1e310", member("0.1e310"), refused}, Case{"0.01e310", member("0.01e310"), accepted},
        Case{"zero with a huge exponent", member("0e99999999999999999999999999"), accepted},
        Case{"underflow", member("1e-99999999999999999999999999999999"), accepted},
        Case{"huge exponent", member("1e99999999999999999999999999999999"), refused},
        Case{"huge negative exponent, many digits",
             member("123" + std::string(400, '0') + "e-99999999999999999999999999999"), accepted},
        Case{"many digits scaled down", member("1" + std::string(1000, '0') + "e-800"), accepted},
        Case{"many digits scaled too little", member("1" + std::string(1000, '0') + "e-691"),
             refused},
        Case{"many fraction zeros", member("0." + std::string(1000, '0') + "1e1308"), accepted},
        Case{"many fraction zeros, too large", member("0." + std::string(1000, '0') + "2e1309"),
             refused}));

// Bytes that are not valid UTF-8 and lone surrogates are accepted: the reader judges the JSON
// grammar, not the encoding. The case with a raw nul gives its length, 5, because a std::string
// made from the literal alone would end at the nul. In the unterminated case the brace belongs to
// the string, so the object is never closed.
INSTANTIATE_TEST_SUITE_P(
    Strings, Reader,
    testing::Values(
        Case{"every named escape", member("\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\""), accepted},
        Case{"unicode escape", member("\"\\u00e9\\uABCD\""), accepted},
        Case{"short unicode escape", member("\"\\u12\""), refused},
        Case{"bad hex digit", member("\"\\u12g4\""), refused},
        Case{"every hex digit", member("\"\\u0123\\u4567\\u89ab\\ucdef\\u89AB\\uCDEF\\uaBcD\""),
             accepted},
        Case{"slash is not a hex digit", member("\"\\u00/0\""), refused},
        Case{"colon is not a hex digit", member("\"\\u00:0\""), refused},
        Case{"at sign is not a hex digit", member("\"\\u00@0\""), refused},
        Case{"G is not a hex digit", member("\"\\u00G0\""), refused},
        Case{"backquote is not a hex digit", member("\"\\u00`0\""), refused},
        Case{"unknown escape", member("\"\\x41\""), refused},
        Case{"escaped single quote", member("\"\\'\""), refused},
        Case{"raw tab", member("\"a\tb\""), refused},
        Case{"raw line feed", member("\"a\nb\""), refused},
        Case{"raw nul", member(std::string("\"a\0b\"", 5)), refused},
        Case{"delete is allowed raw", member("\"\x7f\""), accepted},
        Case{"unterminated", "{\"x\":\"abc}", refused},
        Case{"invalid utf-8 is read, not refused",
             member("\"\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\""), accepted},
        Case{"lone surrogate escapes", member("\"\\ud800 \\udc00 \\ud800\\u0041\""), accepted},
        Case{"surrogate pair escape", member("\"\\ud83d\\ude00\""), accepted},
        Case{"long string with escapes",
             member("\"" + std::string(5000, 'a') + "\\n" + std::string(5000, 'b') + "\""),
             accepted}));

// The limit is 10000 levels, counting the top object: {"x": around 9999 arrays just fits. In the
// mixed cases the top object and 4999 pairs make 9999 levels, so inserting [] reaches 10000 and
// [[]] goes one over. The last two cases show that the token still matches after the deepest
// nesting, and that a "token" member far down does not count.
INSTANTIATE_TEST_SUITE_P(
    Nesting, Reader,
    testing::Values(
        Case{"10000 arrays", nested(10000, "[", "]"), refused}, // the top must be an object
        Case{"10000 levels", "{\"x\":" + nested(9999, "[", "]") + "}", accepted},
        Case{"10001 levels", "{\"x\":" + nested(10000, "[", "]") + "}", refused},
        Case{"10000 objects", nested(9999, "{\"a\":", "}").insert(5UL * 9999, "{}"), accepted},
        Case{"10001 objects", nested(10000, "{\"a\":", "}").insert(5UL * 10000, "{}"), refused},
        Case{"mixed 10000 levels",
             "{\"x\":" + nested(4999, "[{\"y\":", "}]").insert(6UL * 4999, "[]") + "}", accepted},
        Case{"mixed 10001 levels",
             "{\"x\":" + nested(4999, "[{\"y\":", "}]").insert(6UL * 4999, "[[]]") + "}", refused},
        Case{"the token after 10000 levels",
             "{\"x\":" + nested(9999, "[", "]") + ",\"token\":\"" + token + "\"}", token_ok},
        Case{"the token 10000 levels down",
             nested(9999, "{\"token\":", "}").insert(9UL * 9999, "\"" + token + "\""), accepted}));

INSTANTIATE_TEST_SUITE_P(
    Token, Reader,
    testing::ValuesIn(
        std::vector<Case>{
            Case{"the token alone", primary_answer, token_ok},
            Case{"the token among other members",
                 "{\"username\":\"u\",\"token\":\"" + token + "\",\"n\":[1]}", token_ok},
            Case{"the token in white space", " {\n  \"token\" :\t\"" + token + "\" \r\n} ",
                 token_ok},
            Case{"no token member", "{\"username\":\"" + token + "\"}", accepted},
            Case{"null", "null", accepted},
            Case{"a number", "{\"token\":1}", accepted},
            Case{"null token", "{\"token\":null}", accepted},
            Case{"true token", "{\"token\":true}", accepted},
            Case{"an array", "{\"token\":[\"" + token + "\"]}", accepted},
            Case{"an object", "{\"token\":{\"token\":\"" + token + "\"}}", accepted},
            Case{"a different string", "{\"token\":\"other\"}", accepted},
            Case{"a prefix of the token", "{\"token\":\"" + token.substr(0, 5) + "\"}", accepted},
            Case{"the token and more", "{\"token\":\"" + token + "x\"}", accepted},
            Case{"the empty string", "{\"token\":\"\"}", accepted},
            Case{"upper case",
                 "{\"token\":\"" + std::string(1, static_cast<char>(token[0] - 32)) +
                     token.substr(1) + "\"}",
                 accepted},
            Case{"the token escaped", "{\"token\":\"" + escaped_first_letter(token) + "\"}",
                 token_ok},
            Case{"the name escaped", "{\"t\\u006fken\":\"" + token + "\"}", token_ok},
            Case{"the name with an escaped solidus", "{\"tok\\/en\":\"" + token + "\"}", accepted},
            Case{"the name in upper case", "{\"Token\":\"" + token + "\"}", accepted},
            Case{"a longer name", "{\"tokens\":\"" + token + "\"}", accepted},
            Case{"a nested token", "{\"x\":{\"token\":\"" + token + "\"}}", accepted},
            Case{"the token then another", "{\"token\":\"" + token + "\",\"token\":\"other\"}",
                 accepted},
            Case{"another then the token", "{\"token\":\"other\",\"token\":\"" + token + "\"}",
                 token_ok},
            Case{"the token then a number", "{\"token\":\"" + token + "\",\"token\":5}", accepted},
            Case{"the token then an object", "{\"token\":\"" + token + "\",\"token\":{}}",
                 accepted},
            Case{"the token then another member", "{\"token\":\"" + token + "\",\"other\":\"x\"}",
                 token_ok},
            Case{"the token with invalid utf-8", "{\"token\":\"" + token + "\xff\"}", accepted},
            Case{"the token with a nul escape", "{\"token\":\"" + token + "\\u0000\"}", accepted},
            Case{"the token but refused", "{\"token\":\"" + token + "\",}", refused},
            Case{"the token then a negative number", "{\"token\":\"" + token + "\",\"token\":-5}",
                 accepted},
            Case{"the token then a fraction", "{\"token\":\"" + token + "\",\"token\":0.5}",
                 accepted},
            Case{"the token then an array", "{\"token\":\"" + token + "\",\"token\":[]}", accepted},
            Case{"the token then the token in an array",
                 "{\"token\":\"" + token + "\",\"token\":[\"" + token + "\"]}", accepted},
            Case{"the token then true", "{\"token\":\"" + token + "\",\"token\":true}", accepted},
            Case{"the token then false", "{\"token\":\"" + token + "\",\"token\":false}", accepted},
            Case{"the token then null", "{\"token\":\"" + token + "\",\"token\":null}", accepted},
            Case{"another token member then the token under another name",
                 "{\"token\":\"other\",\"username\":\"" + token + "\"}", accepted},
            Case{"a nested token then the token",
                 "{\"x\":{\"token\":\"other\"},\"token\":\"" + token + "\"}", token_ok},
            Case{"the token then a nested token",
                 "{\"token\":\"" + token + "\",\"x\":{\"token\":\"other\"}}", token_ok}} +
        token_near_misses()));

// Reads texts against their expected verdicts whole, one byte at a time, and in two pieces split
// at `split`; reports the first few wrong ones and how many there were.
class Sweep {
  public:
    // The expected token flag is always false, so a swept text must never carry the true token.
    // The three readings are tried in turn and the first wrong one gives its name to the report;
    // the rest are then skipped.
    void check(const std::string& text, bool accept, std::size_t split, const std::string& where) {
        const ReferenceVerdict expected{accept, false};
        const char* const wrong = read_whole(text) != expected             ? " whole"
                                  : read_in_pieces(text, 0, 1) != expected ? " one byte at a time"
                                  : read_in_pieces(text, split, text.size()) != expected ? " split"
                                                                                         : nullptr;
        // The count goes up only for a wrong text, and does so before the comparison, so five are
        // described and the rest merely counted. A sweep covers tens of thousands of texts, and
        // one defect could fail most of them.
        if (wrong != nullptr && ++wrong_ <= 5) {
            ADD_FAILURE() << where << ": " << (accept ? "refused" : "accepted") << wrong;
        }
    }
    // Runs when the test's Sweep goes out of scope, so each test reports its total without having
    // to ask. It uses EXPECT because GoogleTest's ASSERT macros are not meant for destructors.
    ~Sweep() { EXPECT_EQ(wrong_, 0) << "wrong verdicts in all"; }

  private:
    int wrong_ = 0;
};

// Expects 0 to 255, as each half is an index into the digits: 92 gives 5 and 12, hence "byte
// 0x5c".
std::string byte_name(int byte) {
    static const char digits[] = "0123456789abcdef";
    return std::string("byte 0x") + digits[byte / 16] + digits[byte % 16];
}

// Strings are scanned many bytes at a time: every byte at each of the first 32 places of a
// string, in a name, in the token's value and deeper, and in a string that began in an earlier
// piece. A control character is refused, a quote
// ends the string and a backslash starts an escape wherever they stand; other bytes are read on.
TEST(ReaderLanes, EveryByteAtEveryPlaceInAString) {
    // `before` ends just inside an open string and `after` closes it and the containers around it,
    // so that before + contents + after is a whole document.
    struct Place {
        const char* what;
        std::string before;
        std::string after;
        std::string quote; // closes the string and opens another like it
    };
    const Place places[] = {
        {"a name", "{\"", "\":0}", "\":0,\""},
        {"the token", "{\"token\":\"", "\"}", "\",\"b\":\""},
        {"a nested string", "{\"x\":[\"", "\"]}", "\",\""},
    };
    // Forty plain bytes follow the byte under test, so a scan that takes sixteen or thirty-two
    // bytes at once has a full block of string even when that byte comes first in it.
    const std::string rest(40, 'a');
    Sweep sweep;
    for (const Place& place : places) {
        for (std::size_t lane = 0; lane < 32; ++lane) {
            for (int byte = 0; byte < 256; ++byte) {
                // After a backslash, an escaped quote: the string goes on.
                const std::string special = byte == '"' ? place.quote
                                            : byte == '\\'
                                                ? std::string("\\\"")
                                                : std::string(1, static_cast<char>(byte));
                // The quote and the backslash were replaced above by sequences that keep the text
                // valid, so only the bytes below 0x20 are left to be refused; 0x7f and the bytes
                // from 0x80 up are accepted. The split falls one byte into the string. With no
                // bytes before it, the byte under test ends the first piece; otherwise it arrives
                // in a string already begun.
                sweep.check(place.before + std::string(lane, 'a') + special + rest + place.after,
                            byte >= 0x20, place.before.size() + 1,
                            std::string(place.what) + ", " + byte_name(byte) + " after " +
                                std::to_string(lane) + " bytes");
            }
        }
    }
}

// The four digits of a \\u escape are read at once when in hand: every byte as each digit, in a
// name, in the token's value and deeper. Only a hex digit continues the escape.
TEST(ReaderLanes, EveryByteAsEachDigitOfAUnicodeEscape) {
    const std::pair<const char*, const char*> places[] = {
        {"{\"", "\":0}"}, {"{\"token\":\"", "\"}"}, {"{\"x\":[\"", "\"]}"}};
    const std::string digits = "00e9";
    Sweep sweep;
    for (const auto& [before, after] : places) {
        for (std::size_t digit = 0; digit < 4; ++digit) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string escape = "\\u" + digits;
                escape[2 + digit] = static_cast<char>(byte);
                const bool hex = std::isxdigit(byte) != 0;
                sweep.check(before + escape + "abc" + after, hex, std::strlen(before) + 1,
                            std::string(before) + ", " + byte_name(byte) + " as digit " +
                                std::to_string(digit));
            }
        }
    }
}

// Digits are scanned many at a time too: every byte after each count of digits up to 31, in
// each kind of digit run, and in a run that began in an earlier piece. Only a digit, or what may
// follow the run, continues the number.
TEST(ReaderLanes, EveryByteAfterEveryCountOfDigits) {
    // A text is `before`, the run of `digit`, the byte under test, a 2 and `after`. `may_follow`
    // lists the bytes other than digits that keep it a valid number. Where `before` or `after`
    // already brings an exponent, e and E are not in it, as a second exponent is refused.
    struct Run {
        const char* what;
        std::string before;
        char digit;
        std::string after;
        std::string_view may_follow;
    };
    const Run runs[] = {
        {"integer digits", "{\"n\":", '1', "", ".eE"},
        {"negative integer digits, long exponent", "{\"n\":-", '1', "e-00001", "."},
        {"long integer digits", "{\"n\":" + halfway.substr(0, 290), '0', "e-99999", "."},
        {"fraction digits", "{\"n\":0.", '1', "", "eE"},
        {"fraction digits, long exponent", "{\"n\":-2.", '1', "E+00001", ""},
        {"exponent digits", "{\"n\":1e-", '0', "", ""},
        {"exponent digits of a large number", "{\"n\":" + halfway.substr(0, 300) + "e-", '0', "",
         ""},
    };
    // Keeps more than a full block of bytes after the number, so scans of many digits at once are
    // not cut short by the end of the text.
    const std::string spare(32, ' ');
    Sweep sweep;
    for (const Run& run : runs) {
        for (std::size_t count = 1; count < 32; ++count) {
            for (int byte = 0; byte < 256; ++byte) {
                // `may_follow` does not include a terminating nul, so byte 0 is not found in it
                // and counts as refused.
                const bool continues =
                    (byte >= '0' && byte <= '9') ||
                    run.may_follow.find(static_cast<char>(byte)) != std::string_view::npos;
                // The 2 gives a point or an exponent mark the digit it needs: 11 then '.' reads as
                // 11.2, and 'e' as 11e2. It also makes the bytes that properly end a number fail:
                // after a space, a comma or a brace, the 2 stands where no number may.
                sweep.check(run.before + std::string(count, run.digit) + static_cast<char>(byte) +
                                "2" + run.after + spare + "}",
                            continues, run.before.size() + 1,
                            std::string(run.what) + ", " + byte_name(byte) + " after " +
                                std::to_string(count) + " digits");
            }
        }
    }
}

// White space is the space, tab, line feed and carriage return, and nothing else below or above
// ASCII's letters: each other such byte in each place white space may stand is refused.
TEST(ReaderLanes, WhiteSpaceIsFourBytesInEveryPlace) {
    const std::string text = spaced('_');
    Sweep sweep;
    for (std::size_t place = 0; place < text.size(); ++place) {
        if (text[place] != '_') continue;
        for (int byte = 0; byte < 256; ++byte) {
            // A digit beside the 1, for instance, would make 11, which is valid. Skipping the
            // visible characters also means the byte under test is never an underscore, so the
            // erase below cannot remove it.
            if (byte > ' ' && byte < 0x7f) continue; // might make another valid text
            std::string one = text;
            one[place] = static_cast<char>(byte);
            std::erase(one, '_');
            const bool white = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
            // Counts the markers erased ahead of this place; taking them from `place` gives the
            // byte's position in the shortened text. The split then falls right before it, and the
            // second piece begins with the byte under test.
            const auto before = static_cast<std::size_t>(
                std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(place), '_'));
            sweep.check(one, white, place - before,
                        byte_name(byte) + " at " + std::to_string(place));
        }
    }
}

// White space is skipped many bytes at a time, and a run shaped like the indentation that
// earlier lines taught the reader is checked while it reads on: runs of every length and shape,
// in every place of a pretty-printed document indented by each count of spaces per level, after
// each count of leading spaces, whole, one byte at a time and split at every byte. A byte that
// is not white space anywhere in a run is refused.
TEST(ReaderLanes, EveryRunOfWhiteSpaceAtEveryOffsetAndSplit) {
    // Places of runs, each '_', and line breaks at a level, each a digit: the digit's level of
    // indentation after a line feed.
    const std::string layout =
        "{1\"a\":_[2true,2{3\"b\":_null2}_,2[]1],1\"token\":_\"" + token + "\"_0}";
    // Built by appending: GCC 12 warns falsely of overlapping copies in some sums of strings.
    const auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (const std::string_view part : parts)
            text += part;
        return text;
    };
    const auto probes = [&](std::size_t spaces) {
        const std::string run(spaces, ' ');
        const std::string_view half = std::string_view(run).substr(0, spaces / 2);
        return std::vector<std::pair<std::string, bool>>{
            {joined({"\n", run}), true},
            {run, true},
            {joined({"\n", run, "\t  "}), true},
            {joined({"\r\n", run}), true},
            {joined({"\n", run, "\n", run}), true},
            {joined({"\n", run, "\x0b"}), false},
            {joined({"\n", half, "\xa0", half}), false},
        };
    };
    int wrong = 0;
    const auto check = [&](const std::string& text, bool white, const std::string& what) {
        const ReferenceVerdict expected{white, white};
        const auto report = [&](const std::string& how) {
            if (++wrong <= 5) ADD_FAILURE() << what << ": wrong verdict " << how;
        };
        if (read_whole(text) != expected) report("whole");
        if (read_in_pieces(text, 0, 1) != expected) report("one byte at a time");
        for (std::size_t split = 1; split < text.size(); ++split) {
            if (read_in_pieces(text, split, text.size()) != expected) {
                report("split at " + std::to_string(split));
                break;
            }
        }
    };
    for (const std::size_t per_level : {1, 2, 3, 4, 8}) {
        const auto line = [&](char level) {
            return joined(
                {"\n", std::string(per_level * static_cast<std::size_t>(level - '0'), ' ')});
        };
        for (std::size_t place = 0; place < layout.size(); ++place) {
            const char at = layout[place];
            if (at != '_' && (at < '0' || at > '3')) continue;
            for (std::size_t spaces = 0; spaces < 20; ++spaces) {
                for (const auto& [probe, white] : probes(spaces)) {
                    for (const std::size_t leading : {0, 1, 5}) {
                        std::string text(leading, ' ');
                        for (std::size_t i = 0; i < layout.size(); ++i) {
                            const char c = layout[i];
                            if (i == place)
                                text += probe;
                            else if (c == '_')
                                text += ' ';
                            else if (c >= '0' && c <= '3')
                                text += line(c);
                            else
                                text += c;
                        }
                        check(text, white,
                              std::to_string(per_level) + " spaces per level, place " +
                                  std::to_string(place) + ", " + std::to_string(spaces) +
                                  " spaces, " + std::to_string(leading) + " leading: " + text);
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "wrong verdicts in all";
}

// Random documents, valid and broken, in random pieces: the streaming reader must agree with
// the reference reader on every one.
std::string random_value(std::mt19937& random, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const quoted_token = "\"" CREDENTIALS_HELPER_TOKEN "\"";
    // 1e400 is good grammar but out of range, so one of them makes a whole document refused. The
    // lone surrogate and the raw 0xff are accepted. The token and the word "token" appear as plain
    // values too, where they must not count by themselves.
    static const char* const atoms[] = {"0",           "-1",       "12.5e-3",   "1e400",
                                        "true",        "false",    "null",      "\"a\\u00e9\"",
                                        "\"\\ud800\"", "\"\xff\"", "\"token\"", quoted_token};
    // Callers start at depth 1, so containers open at depths 1 to 4 and depth 5 always yields an
    // atom, which bounds the recursion. Above that, one value in three is an atom.
    if (depth > 4 || pick(3) == 0) return atoms[pick(std::size(atoms))];
    const bool object = pick(2) == 0;
    std::string text = object ? "{" : "[";
    // The number of members, 0 to 3, is drawn once in the initialiser. Drawn in the condition, it
    // would change on every pass.
    for (int i = 0, n = pick(4); i < n; ++i) {
        if (i > 0) text += pick(8) == 0 ? " , " : ",";
        if (object) text += pick(2) == 0 ? "\"token\":" : "\"k\" : ";
        text += random_value(random, depth + 1);
    }
    return text + (object ? "}" : "]");
}

std::string random_document(std::mt19937& random) {
    std::string text = "{";
    for (int i = 0, n = static_cast<int>(random() % 5); i < n; ++i) {
        if (i > 0) text += ",";
        // The name is "token" either way, half the time with its o escaped, so most documents
        // repeat the member and test that the last one decides.
        text += random() % 2 ? "\"token\":" : "\"t\\u006fken\":";
        text += random() % 3 == 0 ? "\"" + token + "\"" : random_value(random, 1);
    }
    text += "}";
    // Break one in three: drop, double or change a byte.
    if (random() % 3 == 0 && !text.empty()) {
        const std::size_t at = random() % text.size();
        switch (random() % 3) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, text[at]); break;
        // The literal has twelve characters and its terminating nul, so the thirteenth choice puts
        // a raw nul in the text.
        default: text[at] = "{}[]\",:\\ 0e-"[random() % 13];
        }
    }
    return text;
}

TEST(ReaderAgainstReference, RandomDocumentsInRandomPieces) {
    // The fixed seed makes a build read the same documents on every run, so a failure comes back
    // and the counts checked at the end stay put.
    std::mt19937 random(20261221);
    int accepted_count = 0;
    int token_count = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random_document(random);
        const ReferenceVerdict expected = reference_read(text, token);
        accepted_count += expected.accepted;
        token_count += expected.token_matches;
        // Pieces of 1 to 9 bytes cut nearly every token of the grammar somewhere. The assertion
        // stops at the first disagreement and prints the document, which is short enough to be
        // read.
        ASSERT_EQ(read_in_random_pieces(text, random, 9), expected) << text;
    }
    // The generator must reach every outcome for the comparison to mean anything.
    EXPECT_GT(accepted_count, 300);
    EXPECT_GT(token_count, 100);
    // The upper bound makes sure of refusals: at most 2699 accepted out of 3000 leaves at least
    // 301 refused.
    EXPECT_LT(accepted_count, 2700);
}

// Large documents, so that pieces of every size up to a few KiB break strings, numbers and
// escapes in the middle, and meet the fast paths that need sixteen bytes in hand.
TEST(ReaderAgainstReference, LargeDocumentsInRandomPieces) {
    std::mt19937 random(1221);
    int accepted_count = 0;
    int token_count = 0;
    for (int round = 0; round < 40; ++round) {
        std::string text = "{";
        for (int i = 0; i < 2000; ++i) {
            text += i == 0 ? "" : ",";
            text += random() % 50 == 0 ? "\"token\":" : "\"k\":";
            text += random_value(random, 1);
        }
        text += random() % 2 ? ",\"token\":\"" + token + "\"}" : "}";
        // Most rounds keep their numbers in range, so that many documents are accepted.
        if (round % 4 != 0) {
            // Position 2 of "1e400" is the 4, so it becomes 1e300, which is in range. Each pass
            // removes one occurrence, so the search from the start comes to an end. With 2000
            // values, a document left as it was is almost sure to hold a 1e400 and be refused.
            for (std::size_t at; (at = text.find("1e400")) != std::string::npos;)
                text[at + 2] = '3';
        }
        // Spoils one byte in the odd rounds. Inside a name or a string the text may well stay
        // valid, so these rounds give both verdicts. As in random_document, the thirteenth choice
        // is the literal's terminating nul.
        if (round % 2 == 1) text[random() % text.size()] = "[]{}\",:0e.-\\"[random() % 13];
        const ReferenceVerdict expected = reference_read(text, token);
        accepted_count += expected.accepted;
        token_count += expected.token_matches;
        // The same text is read at three scales: pieces of up to 17 bytes rarely leave sixteen in
        // hand, while those of up to 5000 mostly do, so slow and fast paths have to agree.
        for (const std::size_t largest_piece : {17, 300, 5000}) {
            ASSERT_EQ(read_in_random_pieces(text, random, largest_piece), expected)
                << "round " << round << ", pieces up to " << largest_piece;
        }
    }
    // Rounds 2, 6, 10 and so on to 38 are neither broken nor out of range, which makes ten
    // accepted documents. More than ten therefore means that a broken one was accepted too.
    EXPECT_GT(accepted_count, 10);
    EXPECT_GT(token_count, 3);
    EXPECT_LT(accepted_count, 35);
}

// Values with at least sixteen bytes in hand after them. Numbers that end within the sixteen
// bytes at their start are settled from the classes of all sixteen at once: each shape, valid
// and not, with its bytes in either half of the sixteen. Literals are compared whole.
std::string padded(const std::string& value) {
    return "{\"x\":" + value + std::string(16, ' ') + "}";
}

// Fifteen digits leave one byte of the sixteen to show where the number ends; sixteen and twenty
// do not, and have to be settled another way. In -1234567.5e-12 the point is the ninth byte, so
// all marks lie in the upper half. These texts are short, so each is also read at every split,
// where the sixteen bytes are often not in hand.
INSTANTIATE_TEST_SUITE_P(
    FastPaths, Reader,
    testing::Values(
        Case{"a digit", padded("7"), accepted}, Case{"zero", padded("0"), accepted},
        Case{"minus zero", padded("-0"), accepted}, Case{"an integer", padded("-12"), accepted},
        Case{"fifteen digits", padded("123456789012345"), accepted},
        Case{"sixteen digits", padded("1234567890123456"), accepted},
        Case{"twenty digits", padded("12345678901234567890"), accepted},
        Case{"a fraction", padded("-0.25"), accepted},
        Case{"every part", padded("-1.5E+12"), accepted},
        Case{"every part in the upper half", padded("-1234567.5e-12"), accepted},
        Case{"a three-digit negative exponent", padded("1.5e-300"), accepted},
        Case{"a two-digit exponent", padded("9.9e99"), accepted},
        Case{"the largest power of ten", padded("1e308"), accepted},
        Case{"the least power of ten too large", padded("1e309"), refused},
        Case{"too large in fifteen bytes", padded("-18.0e307"), refused},
        Case{"a bare minus", padded("-"), refused}, Case{"a leading zero", padded("01"), refused},
        Case{"a minus and a leading zero", padded("-01.5"), refused},
        Case{"a trailing point", padded("1."), refused},
        Case{"a point after minus", padded("-.5"), refused},
        Case{"a mark after minus", padded("-e5"), refused},
        Case{"a point then a mark", padded("1.e5"), refused},
        Case{"two points", padded("1.5.5"), refused},
        Case{"two points in the upper half", padded("123456789.5.5"), refused},
        Case{"two marks", padded("1e5e5"), refused},
        Case{"two marks after a negative exponent", padded("1e-5e55"), refused},
        Case{"a point in the exponent", padded("1e5.5"), refused},
        Case{"a point in a negative exponent", padded("1e-5.5"), refused},
        Case{"a bare mark", padded("1e"), refused},
        Case{"a bare exponent sign", padded("1e+"), refused},
        Case{"a bare exponent sign in the upper half", padded("1234567890E-"), refused},
        Case{"two exponent signs", padded("1e+-5"), refused},
        Case{"a sign inside the digits", padded("1+5"), refused},
        Case{"a sign inside the exponent", padded("1e5-5"), refused},
        Case{"two minus signs", padded("--1"), refused},
        Case{"numbers in an array", padded("[1,-2,3.5e-7,0,-0.0]"), accepted},
        Case{"numbers then a string", padded("[1,2,\"3\"]"), accepted},
        Case{"numbers then a trailing comma", padded("[1,2,]"), refused},
        Case{"numbers without a comma", padded("[1,2 3]"), refused},
        Case{"a number where a name must be", "{\"x\":1,2" + std::string(16, ' ') + "}", refused},
        Case{"the literals", padded("[true,false,null]"), accepted},
        Case{"true with its second letter wrong", padded("tRue"), refused},
        Case{"true with its last letter wrong", padded("truE"), refused},
        Case{"false with its fourth letter wrong", padded("falSe"), refused},
        Case{"false with its last letter wrong", padded("falsE"), refused},
        Case{"null with its last letter wrong", padded("nulL"), refused}));

// Each rule of the sixteen-byte number check, with the number and its neighbours within the
// sixteen bytes at its start: a rule that reads a lane of the next number, or a sign or point
// beside the number, shows here rather than only past the piece.
INSTANTIATE_TEST_SUITE_P(
    FastPathNeighbours, Reader,
    testing::Values(
        Case{"the end, before a point", padded("[12,.5]"), refused},
        Case{"the end, a point last", padded("[1.,5]"), refused},
        Case{"the end, before more numbers", padded("[1,2.5e-3,-4]"), accepted},
        Case{"a minus alone before a number", padded("[-,1]"), refused},
        Case{"a minus alone after a number", padded("[1,-]"), refused},
        Case{"a leading zero before a number", padded("[01,2]"), refused},
        Case{"zero before a number", padded("[0,12]"), accepted},
        Case{"minus zero before a number", padded("[-0,1]"), accepted},
        Case{"a minus and a leading zero before a number", padded("[-01,2]"), refused},
        Case{"a point beside another's", padded("[1.5,2.5]"), accepted},
        Case{"two points before a number", padded("[1.5.,2]"), refused},
        Case{"a mark beside another's", padded("[1e5,2e5]"), accepted},
        Case{"two marks before a number", padded("[1e5e,2]"), refused},
        Case{"an exponent sign before a minus", padded("[1e+5,-2]"), accepted},
        Case{"a minus after a number's end", padded("[1,-2e-5]"), accepted},
        Case{"a sign in the digits before a minus", padded("[1+5,-2]"), refused},
        Case{"a sign after the exponent", padded("[1e5+,2]"), refused},
        Case{"a point after minus, before a number", padded("[-.5,1]"), refused},
        Case{"a mark after a point, before a number", padded("[1.e5,2]"), refused},
        Case{"a bare exponent sign before a number", padded("[1e-,5]"), refused},
        Case{"a point in the exponent, before a fraction", padded("[1e5.5,1.5]"), refused},
        Case{"every part before a fraction", padded("[1.5e5,1.5]"), accepted},
        Case{"a three-digit exponent before a minus", padded("[12e999,1,-5]"), refused},
        Case{"a three-digit exponent with a plus, before a minus", padded("[1e+999,-5]"), refused},
        Case{"a three-digit exponent in upper case, before a minus", padded("[1E999,-1]"), refused},
        Case{"a three-digit exponent, a minus in every other lane after it",
             padded("[12e999,111,-5,-6,-7]"), refused},
        Case{"a three-digit exponent, a minus just after it", padded("[12e999,-5]"), refused},
        Case{"a two-digit exponent before a minus", padded("[1e99,-5]"), accepted},
        Case{"a three-digit negative exponent before a number", padded("[1e-999,5]"), accepted},
        Case{"a three-digit negative exponent before a minus", padded("[1.5e-300,-1e99]"),
             accepted}));

// Random numbers of every shape, valid and nearly so, at every offset from the start of a piece
// and from its end.
std::string random_number(std::mt19937& random) {
    const auto pick = [&](unsigned n) { return random() % n; };
    // Returns 0 to `most` digits. The empty result is wanted: after a point or an exponent mark it
    // leaves "1." or "1e+", which must be refused.
    const auto digits = [&](unsigned most) {
        std::string text;
        for (unsigned i = 0, n = pick(most + 1); i < n; ++i)
            text += static_cast<char>('0' + pick(10));
        return text;
    };
    std::string number = pick(2) ? "-" : "";
    // A zero gets no further integer digits, so leading zeros come only from the byte inserted
    // below. Otherwise there are up to 15 integer digits. With all parts at their longest a number
    // has 31 bytes, 32 with the inserted one, so lengths fall on both sides of sixteen.
    if (pick(4) == 0) {
        number += '0';
    } else {
        number += static_cast<char>('1' + pick(9));
        number += digits(14);
    }
    if (pick(2)) {
        number += '.';
        number += digits(8);
    }
    if (pick(2)) {
        number += pick(2) ? 'e' : 'E';
        if (pick(3) != 0) number += pick(2) ? '+' : '-';
        number += digits(4);
    }
    // One in four gets a byte of a number's alphabet in a random place.
    if (pick(4) == 0) number.insert(pick(number.size() + 1), 1, "0123456789.eE+-"[pick(15)]);
    return number;
}

TEST(ReaderAgainstReference, RandomNumbersAtEveryOffset) {
    std::mt19937 random(1612);
    int accepted_count = 0;
    for (int round = 0; round < 2000; ++round) {
        // The padding moves the numbers against the pieces' ends.
        std::string text = "{\"x\":[";
        // Puts 0 to 16 spaces before the numbers, which moves them through every offset of a
        // sixteen-byte block as the rounds go by; the 0 to 19 spaces behind them vary how much is
        // in hand at the last number.
        text.append(round % 17, ' ');
        for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i) {
            if (i > 0) text += ',';
            text += random_number(random);
        }
        text += ']';
        text.append(random() % 20, ' ');
        text += '}';
        const ReferenceVerdict expected = reference_read(text, token);
        accepted_count += expected.accepted;
        ASSERT_EQ(read_whole(text), expected) << text;
        for (const std::size_t piece : {1, 7, 16, 23}) {
            // The first piece has a random length, possibly 0, so the fixed sizes after it start
            // at a different offset each time. The sizes lie below, at and above sixteen.
            ASSERT_EQ(read_in_pieces(text, random() % text.size(), piece), expected)
                << text << " in pieces of " << piece;
        }
    }
    // Both bounds matter: agreement on texts that are nearly all valid, or nearly all broken,
    // would test only one side of the reader.
    EXPECT_GT(accepted_count, 400);
    EXPECT_LT(accepted_count, 1600);
}

// Random pieces of numbers and literals, each in a buffer of its own, so that the sanitizers see
// any read past the end of a piece, where the checks of many bytes at once must not look.
TEST(ReaderAgainstReference, ReadsNothingBeyondAPiece) {
    std::mt19937 random(1224);
    // "tru" followed by a comma or a bracket makes the text refused, and tempts a comparison of
    // four bytes at once to go by the length of "true" rather than by what the piece holds.
    static const char* const others[] = {"true", "false", "null", "tru", "\"s\"", "[]"};
    for (int round = 0; round < 500; ++round) {
        std::string text = "{\"x\":[";
        for (int i = 0; i < 12; ++i) {
            if (i > 0) text += ',';
            text +=
                random() % 3 == 0 ? others[random() % std::size(others)] : random_number(random);
        }
        text += "]}";
        const ReferenceVerdict expected = reference_read(text, token);
        // Pieces of up to 40 bytes often end inside a number or a literal, with anything from none
        // to more than sixteen bytes left. feed_alone gives each a buffer of its exact size, so a
        // read beyond it leaves the allocation.
        ASSERT_EQ(read_in_random_pieces(text, random, 40), expected) << text;
    }
}

// With the 10000 levels of the Nesting cases as max_depth, the first bound is 1250 + 128 = 1378
// bytes for both objects together. The second allows the reader itself 128 of them, so the bits
// for the nesting have to stay in DeepNesting.
TEST(ReaderMemory, IsFixed) {
    // A bit per level of nesting and a handful of counters: no buffer for text of any kind.
    EXPECT_LE(sizeof(JsonReader) + sizeof(JsonReader::DeepNesting),
              JsonReader::max_depth / 8 + 128);
    // Small enough to sit on a stack without reaching far below the frames around it.
    EXPECT_LE(sizeof(JsonReader), 128U);
}

} // namespace
