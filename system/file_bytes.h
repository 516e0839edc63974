#pragma once

#include <string>

namespace tormil {

// Reads the whole file into bytes, as they are on the disk (no text-mode
// translation), opening it without waiting for a FIFO's writer. Returns 0,
// or the error number (errno; EISDIR for a directory, kErrorNulInName for a
// name holding a NUL byte) with bytes empty.
int readFileBytes(const std::string& name, std::string& bytes);

}  // namespace tormil
