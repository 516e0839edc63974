#pragma once

#include "system/error_codes.h"

namespace tormil {

class TextWriter;

// Writes the reason that the error number (errno, or one of the program's
// own in system/error_codes.h) stands for: the program's own Japanese words
// for the errors that a user meets with files (no such file, access denied,
// a disk full, a name too long, a symbolic link loop...), the C library's
// words for any other, and "unknown" for 0.
void writeSystemReason(TextWriter& out, int error);

}  // namespace tormil
