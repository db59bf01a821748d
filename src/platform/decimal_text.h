// An int in decimal, as printf's %d writes it, for the reports that carry a number.
#pragma once

namespace platform {

class DecimalText {
  public:
    explicit DecimalText(int number) noexcept;
    // Not copied: the text's start points into this object's own buffer.
    DecimalText(const DecimalText&) = delete;
    DecimalText& operator=(const DecimalText&) = delete;

    const char* text() const noexcept { return start_; }

  private:
    char buffer_[sizeof "-2147483648"];
    char* start_ = buffer_ + sizeof buffer_ - 1;
};

} // namespace platform
