// Any bytes, fed in pieces whose sizes come from the bytes themselves, must give the verdict and
// token outcome of the same bytes fed whole, and of the reference reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json_reader.h"
#include "reference_json_reader.h"

namespace {

constexpr std::string_view token = CREDENTIALS_HELPER_TOKEN;

ReferenceVerdict verdict_of(const JsonReader& reader) {
    return {reader.accepted(), reader.accepted() && reader.member_matches()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonReader::DeepNesting whole_nesting;
    JsonReader whole("token", token, whole_nesting);
    whole.feed(text.data(), text.size());

    JsonReader::DeepNesting pieces_nesting;
    JsonReader pieces("token", token, pieces_nesting);
    for (std::size_t at = 0, i = 0; at < size; ++i) {
        const std::size_t piece = std::min<std::size_t>(1 + data[i % size] % 13, size - at);
        pieces.feed(text.data() + at, piece);
        at += piece;
    }

    const ReferenceVerdict expected = reference_read(text, token);
    if (!(verdict_of(whole) == expected) || !(verdict_of(pieces) == expected)) std::abort();
    return 0;
}
