// The description of a Windows error that a read of standard input gave, in English and lower
// case, from the helper's own table: never the system's text, which follows its language.
#pragma once

namespace windows {

// An error the table lacks is "unknown error N", as the C library says on Linux. The latter is
// written in one shared buffer.
const char* error_text(unsigned long error);

} // namespace windows
