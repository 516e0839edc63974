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

// The white-space-separated token that holds a given byte, as a person sees
// it in the file: "-1.#IND" or "0.1,0.2,0.3" whole, where the reader's rules
// stopped inside it. Its position is that of its first byte; head is its
// first bytes, at most the number asked for, and longer tells that it has
// more.
struct FoundToken {
    TextPosition position;
    std::string head;
    bool longer = false;
};

// The token of bytes that holds the byte at offset (which must not be white
// space); not known when offset lies past the end.
FoundToken tokenAt(std::string_view bytes, std::size_t offset, std::size_t headBytes);

// The same in the named file, the offset counted as TextReader::Token counts
// it. The reader keeps no line count, so the file is read again from its
// start, the way the reader reads it (text mode on Windows): this is for
// messages, not for a loop. Not known when the file cannot be opened again,
// is not a regular file (a pipe would give other bytes, and reading it would
// take them from whoever reads it next), or no longer reaches offset.
FoundToken findToken(const std::string& name, std::int64_t offset, std::size_t headBytes);

}  // namespace tormil
