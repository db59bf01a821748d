// An int in decimal, as printf's %d writes it, for the reports that carry a number.
#pragma once

namespace platform {

class DecimalText {
  public:
    explicit DecimalText(int number) noexcept {
        // Unsigned, so that the lowest int has a magnitude too.
        auto magnitude = static_cast<unsigned>(number);
        if (number < 0) magnitude = 0U - magnitude;
        *start_ = '\0';
        do {
            *--start_ = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (number < 0) *--start_ = '-';
    }
    // Not copied: the text's start points into this object's own buffer.
    DecimalText(const DecimalText&) = delete;
    DecimalText& operator=(const DecimalText&) = delete;

    const char* text() const noexcept { return start_; }

  private:
    char buffer_[sizeof "-2147483648"];
    char* start_ = buffer_ + sizeof buffer_ - 1;
};

} // namespace platform
