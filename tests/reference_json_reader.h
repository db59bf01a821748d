// A deliberately plain JSON reader for the tests: whole text in memory, recursive descent,
// strings decoded in full and numbers converted by strtod. It serves as the oracle that the
// streaming reader must agree with.
#pragma once

#include <string_view>

struct ReferenceVerdict {
    bool accepted = false;
    bool token_matches = false;
    bool operator==(const ReferenceVerdict&) const = default;
};

ReferenceVerdict reference_read(std::string_view text, std::string_view expected_token);
