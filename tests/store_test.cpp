// store's verdict on each request, through the real process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canned_texts.h"
#include "helper.h"
#include "near_misses.h"

namespace {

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

TEST_P(Store, DecidesTheRequest) {
    const StoreCase& c = GetParam();
    expect_outcome(run_helper({"store", c.host}, c.input), c.error.empty() ? 0 : 1, "", c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Store,
    testing::Values(
        StoreCase{"the token", "example.org", primary_answer, ""},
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
        StoreCase{"a number token", "example.org", "{\"token\":1}", wrong_token},
        StoreCase{"null token", "example.org", "{\"token\":null}", wrong_token},
        StoreCase{"an array token", "example.org", "{\"token\":[\"" + token + "\"]}", wrong_token},
        StoreCase{"an object token", "example.org", "{\"token\":{}}", wrong_token},
        StoreCase{"no token", "example.org", "{}", wrong_token},
        StoreCase{"null for the primary host", "example.org", "null", wrong_token},
        StoreCase{"null for another host", "other.example.org", "null",
                  "can't store credentials for other.example.org"},
        StoreCase{"the token for the alternate host", "alternate.example.org", primary_answer,
                  "can't store credentials for alternate.example.org"},
        StoreCase{"the token for the failing host", "failing.example.org", primary_answer,
                  "can't store credentials for failing.example.org"},
        StoreCase{"the host is not quoted", "a \"b\"\n", "{}",
                  "can't store credentials for a \"b\"\n"},
        StoreCase{"the host in upper case", "EXAMPLE.ORG", primary_answer,
                  "can't store credentials for EXAMPLE.ORG"},
        StoreCase{"empty input", "example.org", "", unmarshal_failed},
        StoreCase{"white space alone", "example.org", " \n", unmarshal_failed},
        StoreCase{"an array at the top", "example.org", "[]", unmarshal_failed},
        StoreCase{"a bare string", "example.org", "\"" + token + "\"", unmarshal_failed},
        StoreCase{"two objects", "example.org", primary_answer + primary_answer, unmarshal_failed},
        StoreCase{"a trailing comma", "example.org", "{\"token\":\"" + token + "\",}",
                  unmarshal_failed},
        StoreCase{"a byte-order mark", "example.org", "\xef\xbb\xbf" + primary_answer,
                  unmarshal_failed},
        StoreCase{"too large a number", "example.org", "{\"token\":\"" + token + "\",\"n\":1e309}",
                  unmarshal_failed},
        // An unacceptable text is reported before the host is looked at.
        StoreCase{"an unacceptable text for another host", "other.example.org", "[]",
                  unmarshal_failed},
        StoreCase{"an unacceptable text for the failing host", "failing.example.org", "{",
                  unmarshal_failed},
        StoreCase{"empty input for another host", "", "", unmarshal_failed}));

// The token is stored for the primary host alone: not for a near miss of any canned host.
std::vector<StoreCase> near_miss_hosts() {
    std::vector<StoreCase> cases;
    for (const std::string& miss : near_misses_of_hosts())
        cases.push_back(
            {"the token for " + miss, miss, primary_answer, "can't store credentials for " + miss});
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
