#include "json_reader.h"

#include <array>
#include <cstring>

#include "json_scans.h"

// The reader is a state machine that runs on plain gotos while its piece of text lasts; the
// switch at the top only resumes it where the previous piece ended. Hot state lives in locals,
// runs of string bytes and digits are scanned sixteen at a time, and most numbers are read
// whole from the sixteen bytes at their start.

namespace {

using json_scans::find_number_end_within_16_bytes;
using json_scans::find_string_special;
using json_scans::is_digit;
using json_scans::is_white_space;
using json_scans::skip_digits;
using json_scans::skip_white_space;

// 2^1024 - 2^970: the largest double plus half a unit in its last place. Rounding to nearest,
// ties to even, a decimal rounds to infinity exactly when its magnitude is at least this.
constexpr char infinity_threshold[] =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";
constexpr std::int64_t infinity_threshold_digits = sizeof infinity_threshold - 1;
static_assert(infinity_threshold_digits == 309);

// Exponents stop growing once past this: far beyond any point a number's own digits can move,
// and, times ten plus a digit, far from wrapping when added to that point.
constexpr std::int64_t exponent_ceiling = 100'000'000'000'000'000;

// A character that is not ASCII, standing in for all of them: the targets compared against are
// ASCII, so its value does not matter.
constexpr std::uint32_t non_ascii = 0x80;

// Each byte's value as a hex digit, or -1: a table, so that the four digits of an escape are
// read without a branch each.
constexpr auto hex_values = [] {
    std::array<std::int8_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int value = c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
                          : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
                          : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10)
                                                 : -1;
        values[c] = static_cast<std::int8_t>(value);
    }
    return values;
}();

int hex_value(unsigned char c) {
    return hex_values[c];
}

// The four hex digits from `p` as a number, or a negative one if any is not a hex digit.
int four_hex_digits(const unsigned char* p) {
    const int first = hex_value(p[0]);
    const int second = hex_value(p[1]);
    const int third = hex_value(p[2]);
    const int fourth = hex_value(p[3]);
    if ((first | second | third | fourth) < 0) return -1;
    return (first << 12) | (second << 8) | (third << 4) | fourth;
}

} // namespace

void JsonReader::feed(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    std::uint32_t depth = depth_;
    State state = state_;

    bool in_object = in_object_;
    json_scans::Indentation indentation;
    const auto containers_at = [&](std::uint32_t level) -> std::uint64_t& {
        return level < levels_in_reader ? outer_containers_
                                        : deep_nesting_.containers[(level - levels_in_reader) / 64];
    };
    const auto is_object_at = [&](std::uint32_t level) {
        return ((containers_at(level) >> (level % 64)) & 1) != 0;
    };
    const auto open_container = [&](bool is_object) {
        const std::uint64_t bit = std::uint64_t{is_object} << (depth % 64);
        std::uint64_t& containers = containers_at(depth);
        containers =
            depth % 64 == 0 ? bit : (containers & ~(std::uint64_t{1} << (depth % 64))) | bit;
        ++depth;
        in_object = is_object;
    };
    const auto close_container = [&] {
        --depth;
        in_object = depth > 0 && is_object_at(depth - 1);
    };

    // Each label below is where the machine stands; `suspend` keeps it for the next piece.
#define SUSPEND_AT_END(where)                                                                      \
    if (p == end) {                                                                                \
        state = State::where;                                                                      \
        goto suspend;                                                                              \
    }

    switch (state) {
    case State::value:
        if (depth == 0) goto top;
        goto value;
    case State::object_first: goto object_first;
    case State::object_name: goto object_name;
    case State::object_colon: goto object_colon;
    case State::array_first: goto array_first;
    case State::after_value: goto after_value;
    case State::string: goto string;
    case State::string_escape: goto string_escape;
    case State::string_unicode: goto string_unicode;
    case State::number_minus: goto number_minus;
    case State::number_zero: goto number_zero;
    case State::number_integer: goto number_integer;
    case State::number_point: goto number_point;
    case State::number_fraction: goto number_fraction;
    case State::number_exponent_mark: goto number_exponent_mark;
    case State::number_exponent_sign: goto number_exponent_sign;
    case State::number_exponent: goto number_exponent;
    case State::literal: goto literal;
    case State::done: goto done;
    case State::failed: return;
    }

top:
    p = skip_white_space(p, end, 0, indentation);
    SUSPEND_AT_END(value);
    if (*p != '{' && *p != 'n') goto fail;
value:
    p = skip_white_space(p, end, depth, indentation);
    SUSPEND_AT_END(value);
    switch (*p++) {
    case '{':
        if (depth == max_depth) goto fail;
        open_container(true);
        goto object_first;
    case '[':
        if (depth == max_depth) goto fail;
        open_container(false);
        goto array_first;
    case '"': start_string(false, depth); goto string;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        --p;
    next_number : {
        const unsigned char* const number_end = find_number_end_within_16_bytes(p, end);
        if (number_end == nullptr) goto number_start;
        p = number_end;
    }
    number_read:
        // In an array of numbers, the next one follows the comma at once.
        if (!in_object && end - p >= 2 && *p == ',' && (is_digit(p[1]) || p[1] == '-')) {
            ++p;
            goto next_number;
        }
        goto value_end;
    number_start:
        number_ = {};
        if (*p == '-') {
            ++p;
            goto number_minus;
        }
        if (*p == '0') {
            ++p;
            goto number_zero;
        }
        goto number_integer;
    case 't': literal_rest_ = "rue"; goto literal_start;
    case 'f': literal_rest_ = "alse"; goto literal_start;
    case 'n': literal_rest_ = "ull"; goto literal_start;
    default: goto fail;
    }

object_first:
    p = skip_white_space(p, end, depth, indentation);
    SUSPEND_AT_END(object_first);
    if (*p == '}') {
        ++p;
        close_container();
        goto value_end;
    }
    goto name_start;

object_name:
    p = skip_white_space(p, end, depth, indentation);
    SUSPEND_AT_END(object_name);
name_start:
    if (*p++ != '"') goto fail;
    start_string(true, depth);
    goto string;

object_colon:
    p = skip_white_space(p, end, depth, indentation);
    SUSPEND_AT_END(object_colon);
    if (*p++ != ':') goto fail;
    goto value;

array_first:
    p = skip_white_space(p, end, depth, indentation);
    SUSPEND_AT_END(array_first);
    if (*p == ']') {
        ++p;
        close_container();
        goto value_end;
    }
    goto value;

value_end:
    if (depth == 0) goto done;
after_value:
    SUSPEND_AT_END(after_value);
    // Most values are followed at once by a comma or closing bracket.
    if (*p == ',') {
        ++p;
        if (in_object) goto object_name;
        goto value;
    }
    if (*p == static_cast<unsigned char>(in_object ? '}' : ']')) {
        ++p;
        close_container();
        goto value_end;
    }
    if (!is_white_space(*p)) goto fail;
    p = skip_white_space(p, end, depth - 1, indentation);
    goto after_value;

string : {
    const unsigned char* const special = find_string_special(p, end);
    if (matching_) {
        // A string held whole in this piece is compared at once; others byte by byte.
        if (matched_ == 0 && special < end && *special == '"') {
            const auto length = static_cast<std::size_t>(special - p);
            matching_ = length == target_.size() && std::memcmp(p, target_.data(), length) == 0;
            matched_ = length;
        } else {
            match_characters(p, special);
        }
    }
    p = special;
    SUSPEND_AT_END(string);
    const unsigned char c = *p++;
    if (c == '\\') goto string_escape;
    if (c != '"') goto fail; // a control character
    const bool matched = string_matched();
    matching_ = false;
    if (string_is_name_) {
        if (depth == 1) {
            name_matched_ = matched;
            // Until a matching string proves otherwise, a member of that name does not match.
            if (matched) member_matches_ = false;
        }
        // Most names are followed by the colon at once.
        if (p < end && *p == ':') {
            ++p;
            goto value;
        }
        goto object_colon;
    }
    if (depth == 1 && name_matched_) member_matches_ = matched;
    goto value_end;
}

string_escape:
    SUSPEND_AT_END(string_escape);
    switch (*p++) {
    case '"': match_character('"'); goto string;
    case '\\': match_character('\\'); goto string;
    case '/': match_character('/'); goto string;
    case 'b': match_character('\b'); goto string;
    case 'f': match_character('\f'); goto string;
    case 'n': match_character('\n'); goto string;
    case 'r': match_character('\r'); goto string;
    case 't': match_character('\t'); goto string;
    case 'u':
        if (end - p >= 4) {
            const int character = four_hex_digits(p);
            if (character < 0) goto fail;
            p += 4;
            // Surrogates, paired or not, decode to characters that are not ASCII either way.
            match_character(character < 0x80 ? static_cast<std::uint32_t>(character) : non_ascii);
            goto string;
        }
        unicode_escape_ = 0;
        unicode_digits_ = 0;
        goto string_unicode;
    default: goto fail;
    }

string_unicode:
    while (unicode_digits_ < 4) {
        SUSPEND_AT_END(string_unicode);
        const int digit = hex_value(*p++);
        if (digit < 0) goto fail;
        unicode_escape_ = (unicode_escape_ << 4) | static_cast<std::uint32_t>(digit);
        ++unicode_digits_;
    }
    // Surrogates, paired or not, decode to characters that are not ASCII either way.
    match_character(unicode_escape_ < 0x80 ? unicode_escape_ : non_ascii);
    goto string;

number_minus:
    SUSPEND_AT_END(number_minus);
    if (*p == '0') {
        ++p;
        goto number_zero;
    }
    if (!is_digit(*p)) goto fail;
number_integer : {
    const unsigned char* const digits_end = skip_digits(p, end);
    number_.add_digits(p, digits_end);
    p = digits_end;
    SUSPEND_AT_END(number_integer);
}
number_zero:
    SUSPEND_AT_END(number_zero);
    if (*p == '.') {
        ++p;
        number_.in_fraction = true;
        goto number_point;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        goto number_exponent_mark;
    }
    if (is_digit(*p)) goto fail; // a leading zero
    goto number_end;

number_point:
    SUSPEND_AT_END(number_point);
    if (!is_digit(*p)) goto fail;
number_fraction : {
    const unsigned char* const digits_end = skip_digits(p, end);
    number_.add_digits(p, digits_end);
    p = digits_end;
    SUSPEND_AT_END(number_fraction);
    if (*p == 'e' || *p == 'E') {
        ++p;
        goto number_exponent_mark;
    }
    goto number_end;
}

number_exponent_mark:
    SUSPEND_AT_END(number_exponent_mark);
    if (*p == '+' || *p == '-') {
        number_.exponent_negative = *p++ == '-';
        goto number_exponent_sign;
    }
number_exponent_sign:
    SUSPEND_AT_END(number_exponent_sign);
    if (!is_digit(*p)) goto fail;
number_exponent : {
    const unsigned char* const digits_end = skip_digits(p, end);
    number_.add_exponent_digits(p, digits_end);
    p = digits_end;
    SUSPEND_AT_END(number_exponent);
}
number_end:
    if (number_.overflows()) goto fail;
    // As after a number read at once: in an array, the next one follows its comma at once.
    goto number_read;

literal_start:
    // The three letters after the first, which every literal has, are compared at once when at
    // hand; the loop takes any others.
    if (end - p >= 3 && std::memcmp(p, literal_rest_, 3) == 0) {
        p += 3;
        literal_rest_ += 3;
    }
literal:
    while (*literal_rest_ != '\0') {
        SUSPEND_AT_END(literal);
        if (*p++ != static_cast<unsigned char>(*literal_rest_++)) goto fail;
    }
    goto value_end;

done:
    p = skip_white_space(p, end, 0, indentation);
    SUSPEND_AT_END(done);
fail:
    state = State::failed;
suspend:
#undef SUSPEND_AT_END
    state_ = state;
    depth_ = depth;
    in_object_ = in_object;
}

void JsonReader::start_string(bool is_name, std::uint32_t depth) {
    string_is_name_ = is_name;
    matching_ = depth == 1 && (is_name || name_matched_);
    target_ = is_name ? name_ : expected_;
    matched_ = 0;
}

void JsonReader::match_characters(const unsigned char* first, const unsigned char* last) {
    for (; first < last && matching_; ++first)
        match_character(*first < 0x80 ? *first : non_ascii);
}

void JsonReader::match_character(std::uint32_t character) {
    if (!matching_) return;
    matching_ =
        matched_ < target_.size() && static_cast<unsigned char>(target_[matched_]) == character;
    ++matched_;
}

void JsonReader::Number::add_digits(const unsigned char* first, const unsigned char* last) {
    if (!seen_nonzero_digit) {
        // Leading zeros only move the point, and only after the decimal point.
        const unsigned char* const zeros_start = first;
        while (first < last && *first == '0')
            ++first;
        if (in_fraction) point -= first - zeros_start;
        if (first == last) return;
        seen_nonzero_digit = true;
    }
    if (!in_fraction) point += last - first;
    // The first digits compare with the threshold's; nearly always the first or second settles it.
    for (; magnitude == Magnitude::equal_so_far && first < last; ++first) {
        if (magnitude_digits == infinity_threshold_digits) {
            magnitude = Magnitude::at_least;
            break;
        }
        const auto threshold_digit =
            static_cast<unsigned char>(infinity_threshold[magnitude_digits++]);
        if (*first != threshold_digit) {
            magnitude = *first > threshold_digit ? Magnitude::at_least : Magnitude::below;
        }
    }
}

void JsonReader::Number::add_exponent_digits(const unsigned char* first,
                                             const unsigned char* last) {
    for (; first < last && exponent < exponent_ceiling; ++first) {
        exponent = exponent * 10 + (*first - '0');
    }
}

bool JsonReader::Number::overflows() const {
    if (!seen_nonzero_digit) return false;
    const std::int64_t magnitude_point = point + (exponent_negative ? -exponent : exponent);
    if (magnitude_point != infinity_threshold_digits) {
        return magnitude_point > infinity_threshold_digits;
    }
    // Every proper prefix of the threshold's digits falls short of it, as its last digit is
    // not zero.
    return magnitude == Magnitude::at_least ||
           (magnitude == Magnitude::equal_so_far && magnitude_digits == infinity_threshold_digits);
}
