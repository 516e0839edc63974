#pragma once

namespace tormil {

class TextWriter;

// Error numbers of the program's own that the C library has none for.
inline constexpr int kErrorNulInName = -1;       // a name holds a NUL byte
inline constexpr int kErrorNotRegularFile = -2;  // refused: a device, FIFO or directory
inline constexpr int kErrorBatchFile = -3;       // refused: a file a job of the batch uses

// Writes the reason that the error number (errno, or one of the above)
// stands for: the program's own Japanese words for the errors that a user
// meets with files (no such file, access denied, a disk full, a name too
// long, a symbolic link loop...), the C library's words for any other, and
// "unknown" for 0.
void writeSystemReason(TextWriter& out, int error);

}  // namespace tormil
