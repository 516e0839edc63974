#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tormil {

// Where a byte of a text file lies, for a message that points a person at
// it: its line and its column, both counted from 1. A line ends after each
// "\n"; the column counts bytes, so a CP932 character takes two and a tab
// one. Line 0 means not known.
struct TextPosition {
    std::int64_t line = 0;
    std::int64_t column = 0;

    bool known() const { return line > 0; }
};

// The position of the byte at offset in bytes (the offset may be the size,
// just past the last byte).
TextPosition textPosition(std::string_view bytes, std::size_t offset);

// The position of the byte at offset in the named file, the offset counted
// as TextReader::Token counts it. The reader keeps no line count, so the
// file is read again from its start up to offset, the way the reader reads
// it (text mode on Windows); this is for messages, not for a loop. Not known
// when the file cannot be opened again, is not a regular file (a pipe would
// give other bytes, and reading it would take them from whoever reads it
// next), or no longer holds offset bytes.
TextPosition findTextPosition(const std::string& name, std::int64_t offset);

}  // namespace tormil
