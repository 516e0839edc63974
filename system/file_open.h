#pragma once

#include <cstdio>
#include <string>

namespace tormil {

enum class OpenFor { reading, writing };

// Opens name as fopen(name, "r") or fopen(name, "w") does, but never waits:
// opening a FIFO for reading with no writer succeeds at once (it reads as
// empty), and opening one for writing with no reader fails with ENXIO. Once
// open, the stream blocks as usual, so a slow peer on a FIFO is waited for.
//
// A directory counts as a file that cannot be opened (EISDIR), on every
// system: the C library opens one for reading on POSIX and only the first
// read fails. A name holding a NUL byte names no file (kErrorNulInName).
//
// Returns null, with the reason in error, when the file cannot be opened;
// otherwise error is 0. The descriptor is close-on-exec.
std::FILE* openWithoutWaiting(const std::string& name, OpenFor purpose, int& error);

// The error of a name that could not be opened or replaced: EISDIR for
// EACCES when the name is a directory, as Windows says only "access denied"
// of one; error as it is otherwise, and always on POSIX systems, which say
// EISDIR themselves.
int directoryAwareError(int error, const std::string& name);

// Opens name for reading as openWithoutWaiting does (never waiting for a
// FIFO's writer, a NUL byte naming no file, close-on-exec) but as a bare
// descriptor, in binary on Windows, for a reader that does its own buffering.
// Directories are not refused here: the caller looks at what it opened.
// Returns the descriptor, or -1 with the reason in error.
int openDescriptorWithoutWaiting(const std::string& name, int& error);

}  // namespace tormil
