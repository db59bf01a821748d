#include "json_reader.h"

#include <cstring>

namespace {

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

constexpr std::string_view token_name = "token";

// A character that is not ASCII, standing in for all of them: the targets compared against are
// ASCII, so its value does not matter.
constexpr std::uint32_t non_ascii = 0x80;

bool is_white_space(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

const unsigned char* skip_white_space(const unsigned char* p, const unsigned char* end) {
    while (p < end && is_white_space(*p))
        ++p;
    return p;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether any of the eight bytes of `word` ends or escapes a string or is a control character.
bool has_string_special(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                ((word - ones * 0x20) & ~word);
    return (found & highs) != 0;
}

} // namespace

void JsonReader::feed(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        switch (state_) {
        case State::value: {
            p = skip_white_space(p, end);
            if (p == end) return;
            // A top-level "token" member holding anything but a matching string fails the match.
            if (depth_ == 1 && name_is_token_) token_matches_ = false;
            const unsigned char c = *p++;
            if (depth_ == 0 && c != '{' && c != 'n') {
                state_ = State::failed;
                return;
            }
            switch (c) {
            case '{':
                if (!open_container(true)) return;
                state_ = State::object_first;
                break;
            case '[':
                if (!open_container(false)) return;
                state_ = State::array_first;
                break;
            case '"': start_string(false); break;
            case '-':
                start_number();
                state_ = State::number_minus;
                break;
            case '0':
                start_number();
                state_ = State::number_zero;
                break;
            case 't': literal_rest_ = "rue", state_ = State::literal; break;
            case 'f': literal_rest_ = "alse", state_ = State::literal; break;
            case 'n': literal_rest_ = "ull", state_ = State::literal; break;
            default:
                if (c < '1' || c > '9') {
                    state_ = State::failed;
                    return;
                }
                start_number();
                add_significant_digit(c);
                state_ = State::number_integer;
            }
            break;
        }
        case State::object_first:
        case State::object_name: {
            p = skip_white_space(p, end);
            if (p == end) return;
            const unsigned char c = *p++;
            if (c == '"') {
                start_string(true);
            } else if (c == '}' && state_ == State::object_first) {
                --depth_;
                end_value();
            } else {
                state_ = State::failed;
                return;
            }
            break;
        }
        case State::object_colon:
            p = skip_white_space(p, end);
            if (p == end) return;
            if (*p++ != ':') {
                state_ = State::failed;
                return;
            }
            state_ = State::value;
            break;
        case State::array_first:
            p = skip_white_space(p, end);
            if (p == end) return;
            if (*p == ']') {
                ++p;
                --depth_;
                end_value();
            } else {
                state_ = State::value;
            }
            break;
        case State::after_value: {
            p = skip_white_space(p, end);
            if (p == end) return;
            const unsigned char c = *p++;
            const std::uint32_t top = depth_ - 1;
            const bool in_object = (containers_[top / 64] >> (top % 64)) & 1;
            if (c == ',') {
                state_ = in_object ? State::object_name : State::value;
            } else if (c == (in_object ? '}' : ']')) {
                --depth_;
                end_value();
            } else {
                state_ = State::failed;
                return;
            }
            break;
        }
        case State::string: p = read_string(p, end); break;
        case State::string_escape: {
            const unsigned char c = *p++;
            state_ = State::string;
            switch (c) {
            case '"':
            case '\\':
            case '/': match_character(c); break;
            case 'b': match_character('\b'); break;
            case 'f': match_character('\f'); break;
            case 'n': match_character('\n'); break;
            case 'r': match_character('\r'); break;
            case 't': match_character('\t'); break;
            case 'u':
                unicode_escape_ = 0;
                unicode_digits_ = 0;
                state_ = State::string_unicode;
                break;
            default: state_ = State::failed; return;
            }
            break;
        }
        case State::string_unicode: {
            const int digit = hex_value(*p++);
            if (digit < 0) {
                state_ = State::failed;
                return;
            }
            unicode_escape_ = unicode_escape_ << 4 | static_cast<std::uint32_t>(digit);
            if (++unicode_digits_ == 4) {
                // Surrogates, paired or not, decode to characters that are not ASCII either way.
                match_character(unicode_escape_ < 0x80 ? unicode_escape_ : non_ascii);
                state_ = State::string;
            }
            break;
        }
        case State::number_minus: {
            const unsigned char c = *p++;
            if (c == '0') {
                state_ = State::number_zero;
            } else if (c >= '1' && c <= '9') {
                add_significant_digit(c);
                state_ = State::number_integer;
            } else {
                state_ = State::failed;
                return;
            }
            break;
        }
        case State::number_integer:
            while (p < end && is_digit(*p))
                add_significant_digit(*p++);
            if (p == end) return;
            [[fallthrough]];
        case State::number_zero:
            if (*p == '.') {
                ++p;
                in_fraction_ = true;
                state_ = State::number_point;
            } else if (*p == 'e' || *p == 'E') {
                ++p;
                state_ = State::number_exponent_mark;
            } else if (is_digit(*p) || number_overflows()) {
                state_ = State::failed; // a leading zero, or too large
                return;
            } else {
                end_value();
            }
            break;
        case State::number_point:
            if (!is_digit(*p)) {
                state_ = State::failed;
                return;
            }
            state_ = State::number_fraction;
            [[fallthrough]];
        case State::number_fraction:
            while (p < end && is_digit(*p))
                add_significant_digit(*p++);
            if (p == end) return;
            if (*p == 'e' || *p == 'E') {
                ++p;
                state_ = State::number_exponent_mark;
            } else if (number_overflows()) {
                state_ = State::failed;
                return;
            } else {
                end_value();
            }
            break;
        case State::number_exponent_mark:
            if (*p == '+' || *p == '-') {
                exponent_negative_ = *p++ == '-';
                state_ = State::number_exponent_sign;
                break;
            }
            [[fallthrough]];
        case State::number_exponent_sign:
            if (!is_digit(*p)) {
                state_ = State::failed;
                return;
            }
            state_ = State::number_exponent;
            [[fallthrough]];
        case State::number_exponent:
            for (; p < end && is_digit(*p); ++p) {
                if (exponent_ < exponent_ceiling) exponent_ = exponent_ * 10 + (*p - '0');
            }
            if (p == end) return;
            if (number_overflows()) {
                state_ = State::failed;
                return;
            }
            end_value();
            break;
        case State::literal:
            if (*p++ != static_cast<unsigned char>(*literal_rest_++)) {
                state_ = State::failed;
                return;
            }
            if (*literal_rest_ == '\0') end_value();
            break;
        case State::done:
            p = skip_white_space(p, end);
            if (p != end) state_ = State::failed;
            return;
        case State::failed: return;
        }
    }
}

const unsigned char* JsonReader::read_string(const unsigned char* p, const unsigned char* end) {
    if (!matching_) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (has_string_special(word)) break;
            p += 8;
        }
    }
    while (p < end) {
        const unsigned char c = *p++;
        if (c == '"') {
            end_string();
            return p;
        }
        if (c == '\\') {
            state_ = State::string_escape;
            return p;
        }
        if (c < 0x20) {
            state_ = State::failed;
            return p;
        }
        if (matching_) match_character(c < 0x80 ? c : non_ascii);
    }
    return p;
}

void JsonReader::start_string(bool is_name) {
    string_is_name_ = is_name;
    matching_ = depth_ == 1 && (is_name || name_is_token_);
    target_ = is_name ? token_name : expected_token_;
    matched_ = 0;
    state_ = State::string;
}

void JsonReader::match_character(std::uint32_t character) {
    if (!matching_) return;
    matching_ =
        matched_ < target_.size() && static_cast<unsigned char>(target_[matched_]) == character;
    ++matched_;
}

void JsonReader::end_string() {
    const bool matched = matching_ && matched_ == target_.size();
    matching_ = false;
    if (string_is_name_) {
        if (depth_ == 1) name_is_token_ = matched;
        state_ = State::object_colon;
        return;
    }
    if (depth_ == 1 && name_is_token_) token_matches_ = matched;
    end_value();
}

void JsonReader::start_number() {
    seen_nonzero_digit_ = false;
    in_fraction_ = false;
    exponent_negative_ = false;
    magnitude_ = Magnitude::equal_so_far;
    magnitude_digits_ = 0;
    point_ = 0;
    exponent_ = 0;
}

void JsonReader::add_significant_digit(unsigned char digit) {
    if (!seen_nonzero_digit_) {
        if (digit == '0') {
            if (in_fraction_) --point_;
            return;
        }
        seen_nonzero_digit_ = true;
    }
    if (!in_fraction_) ++point_;
    if (magnitude_ != Magnitude::equal_so_far) return;
    if (magnitude_digits_ == infinity_threshold_digits) {
        magnitude_ = Magnitude::at_least;
        return;
    }
    const auto threshold_digit = static_cast<unsigned char>(infinity_threshold[magnitude_digits_]);
    if (digit != threshold_digit) {
        magnitude_ = digit > threshold_digit ? Magnitude::at_least : Magnitude::below;
    }
    ++magnitude_digits_;
}

bool JsonReader::number_overflows() const {
    if (!seen_nonzero_digit_) return false;
    const std::int64_t magnitude_point = point_ + (exponent_negative_ ? -exponent_ : exponent_);
    if (magnitude_point != infinity_threshold_digits) {
        return magnitude_point > infinity_threshold_digits;
    }
    // Every proper prefix of the threshold's digits falls short of it, as its last digit is
    // not zero.
    return magnitude_ == Magnitude::at_least || (magnitude_ == Magnitude::equal_so_far &&
                                                 magnitude_digits_ == infinity_threshold_digits);
}

bool JsonReader::open_container(bool is_object) {
    if (depth_ == max_depth) {
        state_ = State::failed;
        return false;
    }
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    if (is_object) {
        containers_[depth_ / 64] |= bit;
    } else {
        containers_[depth_ / 64] &= ~bit;
    }
    ++depth_;
    return true;
}

void JsonReader::end_value() {
    state_ = depth_ == 0 ? State::done : State::after_value;
}
