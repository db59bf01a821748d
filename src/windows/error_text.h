// The description of a Windows error that a read of standard input gave, in English and lower
// case, from the helper's own table: never the system's text, which follows its language.
#pragma once

// `handle` is the one the read failed on, which tells a directory from another device that
// cannot be read. An error the table lacks is "unknown error N", as the C library says on Linux.
const char* error_text(unsigned long error, void* handle);
