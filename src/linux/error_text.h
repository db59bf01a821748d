// The C library's text for an error number, without the C library.
#pragma once

namespace layer {

// The text that this machine's strerror gives `number`: the table's entry for the numbers it
// knows, "Unknown error N" for the others. The latter is written in one shared buffer.
const char* error_text(int number) noexcept;

} // namespace layer
