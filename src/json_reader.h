// A strict JSON reader that is fed a text in pieces and keeps none of it: it decides whether
// the text is acceptable and whether a member of its top-level object holds an expected string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Accepts exactly one RFC 8259 value whose top is an object (or null, an object with no
// members), nested at most `max_depth` levels, with no number too large for a double. Invalid
// UTF-8 in strings is read as U+FFFD. Member names and strings are compared after their escapes
// are resolved; of repeated top-level members of the name asked for, the last counts.
//
// Memory is fixed: the reader holds no text, and its nesting stack is one bit per level.
class JsonReader {
  public:
    // Deeper documents are refused rather than risk a reader elsewhere running out of stack.
    static constexpr std::size_t max_depth = 10000;

    // The reader keeps the kinds of the outer 64 open containers itself, in one word, and those of
    // deeper ones here, so that it stays a few words in size: a caller that keeps it on the stack
    // does not push the stack onto pages it has not touched, and the deeper levels cost memory only
    // in the documents that reach them.
    static constexpr std::size_t levels_in_reader = 64;
    struct DeepNesting {
        // One bit per level, set for an object.
        std::array<std::uint64_t, (max_depth - levels_in_reader + 63) / 64> containers;
    };

    // Asks whether the top-level member `name` holds the string `expected`. Both must be ASCII;
    // they and `deep_nesting` must outlive the reader, and no other reader may use
    // `deep_nesting` meanwhile.
    JsonReader(std::string_view name, std::string_view expected, DeepNesting& deep_nesting)
        : name_(name), expected_(expected), deep_nesting_(deep_nesting) {}

    // Takes the next piece of the text; pieces may split it anywhere.
    void feed(const char* data, std::size_t size);

    // After the last piece: whether the whole text was acceptable.
    [[nodiscard]] bool accepted() const { return state_ == State::done; }

    // After the last piece of an accepted text: whether the last top-level member of that name
    // was a string equal to the expected one.
    [[nodiscard]] bool member_matches() const { return member_matches_; }

  private:
    enum class State : std::uint8_t {
        value,        // a value must start here
        object_first, // after "{": a member name or "}"
        object_name,  // after ",": a member name
        object_colon, // after a member name
        array_first,  // after "[": a value or "]"
        after_value,  // inside a container: "," or its closing bracket
        string,
        string_escape,
        string_unicode,
        number_minus,         // after "-": a digit
        number_zero,          // after a leading "0": no more integer digits
        number_integer,       // in the integer digits
        number_point,         // after ".": a digit
        number_fraction,      // in the fraction digits
        number_exponent_mark, // after "e": a sign or a digit
        number_exponent_sign, // after the exponent's sign: a digit
        number_exponent,      // in the exponent digits
        literal,              // inside true, false or null
        done,                 // the top value is complete: white space only
        failed,
    };

    // Where a number's significant digits stand against those of the smallest decimal that
    // rounds to infinity as a double, compared digit by digit.
    enum class Magnitude : std::uint8_t { equal_so_far, below, at_least };

    // The number being read, as 0.DIGITS times ten to the power `point` plus its exponent.
    struct Number {
        bool seen_nonzero_digit = false;
        bool in_fraction = false;
        bool exponent_negative = false;
        Magnitude magnitude = Magnitude::equal_so_far;
        std::uint16_t magnitude_digits = 0; // threshold digits compared so far
        std::int64_t point = 0;
        std::int64_t exponent = 0;

        void add_digits(const unsigned char* first, const unsigned char* last);
        void add_exponent_digits(const unsigned char* first, const unsigned char* last);
        [[nodiscard]] bool overflows() const;
    };

    void start_string(bool is_name, std::uint32_t depth);
    void match_characters(const unsigned char* first, const unsigned char* last);
    void match_character(std::uint32_t character);
    [[nodiscard]] bool string_matched() const { return matching_ && matched_ == target_.size(); }

    std::string_view name_;
    std::string_view expected_;
    State state_ = State::value;
    std::uint32_t depth_ = 0;
    // One bit per open container, set for an object: the outer ones here, the rest in
    // `deep_nesting_`. Each word is written whole when its first level opens, so none needs
    // clearing beforehand.
    std::uint64_t outer_containers_ = 0;
    DeepNesting& deep_nesting_;
    bool in_object_ = false; // the innermost container's bit, asked after every value

    // The string being read.
    bool string_is_name_ = false;
    bool matching_ = false;   // whether it may still equal `target_`
    std::string_view target_; // `name_` for a top-level name, else `expected_`
    std::size_t matched_ = 0; // bytes of `target_` matched so far
    std::uint32_t unicode_escape_ = 0;
    std::uint8_t unicode_digits_ = 0;

    // The top-level members.
    bool name_matched_ = false;
    bool member_matches_ = false;

    Number number_;

    const char* literal_rest_ = nullptr; // the letters of true, false or null still expected
};
