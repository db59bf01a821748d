// The reader against a public suite of JSON parsing cases. Its files mostly hold arrays and
// scalars, so each is wrapped as the value of a member: {"x":CONTENT}.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "json_reader.h"
#include "reference_json_reader.h"

namespace {

// The cases the standard leaves to the reader, as this reader's rules decide them.
const std::map<std::string, bool> implementation_defined_accepted = {
    {"i_number_double_huge_neg_exp.json", true}, // underflows to zero
    {"i_number_huge_exp.json", false},           // too large for a double
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true}, // large integers are doubles
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", true}, // lone surrogates read as U+FFFD
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_UTF-16LE_with_BOM.json", false},     // UTF-8 only
    {"i_string_UTF-8_invalid_sequence.json", true}, // invalid UTF-8 reads as U+FFFD
    {"i_string_UTF8_surrogate_U+D800.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_invalid_utf-8.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_iso_latin_1.json", true},
    {"i_string_lone_second_surrogate.json", true},
    {"i_string_lone_utf8_continuation_byte.json", true},
    {"i_string_not_in_unicode_range.json", true},
    {"i_string_overlong_sequence_2_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes.json", true},
    {"i_string_overlong_sequence_6_bytes_null.json", true},
    {"i_string_truncated-utf-8.json", true},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_500_nested_arrays.json", true},       // within the nesting limit
    {"i_structure_UTF-8_BOM_empty_object.json", false}, // a byte-order mark is refused
};

bool streaming_accepts(std::string_view text, std::size_t piece) {
    JsonReader::DeepNesting deep_nesting;
    JsonReader reader("token", CREDENTIALS_HELPER_TOKEN, deep_nesting);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(text.data() + at, std::min(piece, text.size() - at));
    }
    return reader.accepted();
}

TEST(JsonTestSuite, EveryFileWrappedAsAMember) {
    const std::filesystem::path suite_dir = JSON_SUITE_DIR;
    if (suite_dir.empty()) GTEST_SKIP() << "CREDENTIALS_HELPER_JSON_SUITE_DIR is not set";
    const std::filesystem::path suite = suite_dir / "test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(suite)) << suite << " is missing";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        const std::string wrapped = "{\"x\":" + content.str() + "}";

        bool expected;
        if (name.starts_with("y_")) {
            expected = true;
        } else if (name.starts_with("n_")) {
            expected = false;
        } else {
            const auto verdict = implementation_defined_accepted.find(name);
            ASSERT_NE(verdict, implementation_defined_accepted.end()) << name << " has no verdict";
            expected = verdict->second;
        }
        EXPECT_EQ(streaming_accepts(wrapped, wrapped.size()), expected) << name;
        EXPECT_EQ(streaming_accepts(wrapped, 1), expected) << name << ", one byte at a time";
        // White space before the brace leaves sixteen bytes in hand after any number in the file.
        const std::string padded = "{\"x\":" + content.str() + std::string(16, ' ') + "}";
        EXPECT_EQ(streaming_accepts(padded, padded.size()), expected) << name << ", padded";
        EXPECT_EQ(reference_read(wrapped, CREDENTIALS_HELPER_TOKEN).accepted, expected)
            << name << ", reference reader";
        ++files;
    }
    EXPECT_EQ(files, 318);
}

} // namespace
