#pragma once

#include <cstddef>
#include <cstdio>

namespace tormil {

// True when the stream is a terminal (isatty, _isatty on Windows).
bool isTerminal(std::FILE* stream);

// The width in columns of the terminal behind the stream, or 0 when it is
// not known. It is read afresh at every call, as a terminal may be resized.
std::size_t terminalColumns(std::FILE* stream);

}  // namespace tormil
