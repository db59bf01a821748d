// store's verdict on each request, through the real process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper_process.h"
#include "near_misses.h"

namespace {

const std::string token = CREDENTIALS_HELPER_TOKEN;
// The token goes in unescaped, so it must hold no character that JSON requires to be escaped.
const std::string good = "{\"token\":\"" + token + "\"}";
const std::string refused = "json unmarshal failed";
const std::string wrong_token = "incorrect token value to store";

// One request and the exact error text expected for it; exit status and signal follow from that
// text in the test.
struct StoreCase {
    std::string what;
    std::string host;
    std::string input;
    std::string error; // empty for success
};

// googletest finds this by argument-dependent lookup and prints the short name in place of the
// structure's contents.
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.what;
}

class Store : public testing::TestWithParam<StoreCase> {};

// Standard output must stay empty on success and failure alike, and the error text is compared
// whole, so an added newline would fail the case.
TEST_P(Store, DecidesTheRequest) {
    const StoreCase& c = GetParam();
    const HelperOutcome outcome = run_helper({"store", c.host}, c.input);
    // Checked apart from the status, so that a crash is not taken for an ordinary failure.
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, c.error.empty() ? 0 : 1);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.error, c.error);
}

std::string escaped_first_letter(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(text[0]);
    return std::string("\\u00") + hex[c / 16] + hex[c % 16] + text.substr(1);
}

// The cases fix an order of checks: the text is parsed first, then the host is compared, then the
// token. So "[]" for another host is a json error, while "null" or "{}" for another host gets the
// host error and not the token error. Of repeated token members the last decides, in both
// directions. The upper-case case subtracts 32 from the first character, which presumes that the
// token starts with a lower-case ASCII letter.
INSTANTIATE_TEST_SUITE_P(
    Requests, Store,
    testing::Values(
        StoreCase{"the token", "example.org", good, ""},
        StoreCase{"white space around and inside", "example.org",
                  "\n { \"token\" : \"" + token + "\" }\r\n\t", ""},
        StoreCase{"further members", "example.org",
                  "{\"username\":\"quomby\",\"token\":\"" + token + "\",\"n\":[1,{}]}", ""},
        StoreCase{"the token escaped", "example.org",
                  "{\"token\":\"" + escaped_first_letter(token) + "\"}", ""},
        StoreCase{"the name escaped", "example.org",
                  "{\"" + escaped_first_letter("token") + "\":\"" + token + "\"}", ""},
        StoreCase{"the token in upper case", "example.org",
                  "{\"token\":\"" + std::string(1, static_cast<char>(token[0] - 32)) +
                      token.substr(1) + "\"}",
                  wrong_token},
        StoreCase{"the name in upper case", "example.org", "{\"Token\":\"" + token + "\"}",
                  wrong_token},
        StoreCase{"the token, then another", "example.org",
                  "{\"token\":\"" + token + "\",\"token\":\"x\"}", wrong_token},
        StoreCase{"another, then the token", "example.org",
                  "{\"token\":\"x\",\"token\":\"" + token + "\"}", ""},
        StoreCase{"a number", "example.org", "{\"token\":1}", wrong_token},
        StoreCase{"null token", "example.org", "{\"token\":null}", wrong_token},
        StoreCase{"an array", "example.org", "{\"token\":[\"" + token + "\"]}", wrong_token},
        StoreCase{"an object", "example.org", "{\"token\":{}}", wrong_token},
        StoreCase{"no token", "example.org", "{}", wrong_token},
        StoreCase{"null for the primary host", "example.org", "null", wrong_token},
        StoreCase{"null for another host", "other.example.org", "null",
                  "can't store credentials for other.example.org"},
        StoreCase{"the token for the alternate host", "alternate.example.org", good,
                  "can't store credentials for alternate.example.org"},
        StoreCase{"the token for the failing host", "failing.example.org", good,
                  "can't store credentials for failing.example.org"},
        StoreCase{"the host is not quoted", "a \"b\"\n", "{}",
                  "can't store credentials for a \"b\"\n"},
        StoreCase{"the host in upper case", "EXAMPLE.ORG", good,
                  "can't store credentials for EXAMPLE.ORG"},
        StoreCase{"empty input", "example.org", "", refused},
        StoreCase{"white space alone", "example.org", " \n", refused},
        StoreCase{"an array", "example.org", "[]", refused},
        StoreCase{"a bare string", "example.org", "\"" + token + "\"", refused},
        StoreCase{"two objects", "example.org", good + good, refused},
        StoreCase{"a trailing comma", "example.org", "{\"token\":\"" + token + "\",}", refused},
        StoreCase{"a byte-order mark", "example.org", "\xef\xbb\xbf" + good, refused},
        StoreCase{"too large a number", "example.org", "{\"token\":\"" + token + "\",\"n\":1e309}",
                  refused},
        // An unacceptable text is reported before the host is looked at.
        StoreCase{"a refused text for another host", "other.example.org", "[]", refused},
        StoreCase{"a refused text for the failing host", "failing.example.org", "{", refused},
        StoreCase{"empty input for another host", "", "", refused}));

// The token is stored for the primary host alone: not for a near miss of any canned host.
std::vector<StoreCase> near_miss_hosts() {
    // The input is the one that succeeds for the primary host, so the host alone can cause the
    // failure. No miss may equal that primary host, or its case would expect an error where store
    // succeeds.
    std::vector<StoreCase> cases;
    for (const std::string& host : canned_hosts) {
        for (const std::string& miss : near_misses(host))
            cases.push_back(
                {"the token for " + miss, miss, good, "can't store credentials for " + miss});
    }
    return cases;
}

// googletest calls the generator when it registers the tests, after this file's constants have
// been initialised, so the strings above are ready for use.
INSTANTIATE_TEST_SUITE_P(NearMissHosts, Store, testing::ValuesIn(near_miss_hosts()));

// Near misses of the token, and of the member's name, whole or with the first letter escaped.
std::vector<StoreCase> near_miss_tokens() {
    // All cases use the primary host, so the verdict rests on the token member. Each miss is tried
    // raw and escaped because a reader may compare plain and decoded characters on different
    // paths, and both must tell it from the real one.
    std::vector<StoreCase> cases;
    for (const std::string& miss : near_misses(token)) {
        // The miss is placed in the JSON as it stands. It must leave the text valid, or store
        // would answer with the json error and not wrong_token.
        cases.push_back(
            {"the token " + miss, "example.org", "{\"token\":\"" + miss + "\"}", wrong_token});
        cases.push_back({"the token " + miss + ", escaped", "example.org",
                         "{\"token\":\"" + escaped_first_letter(miss) + "\"}", wrong_token});
    }
    // Here the value is right and the name is wrong, so the object counts as having no token
    // member and gets the same error as "{}".
    for (const std::string& miss : near_misses("token")) {
        cases.push_back({"the name " + miss, "example.org", "{\"" + miss + "\":\"" + token + "\"}",
                         wrong_token});
        // The escape decodes to the miss itself, so a name that differs only after its first
        // letter must still be told apart once decoding has begun.
        cases.push_back({"the name " + miss + ", escaped", "example.org",
                         "{\"" + escaped_first_letter(miss) + "\":\"" + token + "\"}",
                         wrong_token});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(NearMissTokens, Store, testing::ValuesIn(near_miss_tokens()));

} // namespace
