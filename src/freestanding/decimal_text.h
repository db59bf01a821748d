// A number in decimal, as printf's %lld writes it, for the texts that carry one on the systems
// without a C library to format it.
#pragma once

namespace freestanding {

class DecimalText {
  public:
    explicit DecimalText(long long number) noexcept;
    // Not copied: the text's start points into this object's own buffer.
    DecimalText(const DecimalText&) = delete;
    DecimalText& operator=(const DecimalText&) = delete;

    const char* text() const noexcept { return start_; }

  private:
    char buffer_[sizeof "-9223372036854775808"];
    char* start_ = buffer_ + sizeof buffer_ - 1;
};

} // namespace freestanding
