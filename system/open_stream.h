#pragma once

#include <cstdio>

namespace tormil {

// What an open stream reaches, asked of the system through its descriptor
// (so that no name is looked up again, which might now name another file).

// True when the stream is open on a regular file, one that may be read
// again from its start; false for a pipe, a device, a terminal, or when the
// system cannot say.
bool isRegularStream(std::FILE* stream);

// True when both streams write to the same open file: standard output and
// standard error on one terminal, or after "2>&1" into one file or pipe.
// Told by device and file number (on Windows the volume serial number and
// file index, and for consoles, whose numbers the system does not give,
// both being consoles). False when the system cannot say.
bool sameOpenFile(std::FILE* a, std::FILE* b);

}  // namespace tormil
