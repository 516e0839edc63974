#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/console_encoding.h"
#include "text/texts.h"

namespace tormil {

// One field of a progress line: its bytes in the console's encoding and the
// columns they take, counted as the CP932 bytes of the program's texts
// (every non-ASCII character of them is full-width) and the bytes of a name,
// which is never fewer than the columns it takes.
struct ProgressField {
    std::string bytes;
    std::size_t columns = 0;
    bool shown = true;
    // Columns counted besides, when judging whether the field fits, but not
    // written: a field that grows as a job goes on is judged by its widest.
    std::size_t reserve = 0;
    // The field that this one follows with one blank instead of two, when
    // that one is shown (a job's number and its name go together); -1: none.
    int joins = -1;

    ProgressField& text(const Text& t, Encoding encoding);
    ProgressField& ascii(std::string_view s);
};

// A job file's name as a progress line shows it: bytes below 0x20 and 0x7F
// as '?', so that a name cannot move the cursor.
std::string progressName(std::string_view name);

// The shown fields in order, two blanks between them. With columns not 0,
// the line takes fewer columns than that (a line as wide as the terminal
// would wrap on some, and a wrapped line cannot be redrawn in place): the
// fields of dropOrder are left out, in that order, until it does; when even
// the others do not fit, the line is empty.
// The bytes that draw a line: as a plain line, the program's "進捗：", the
// line and "\n"; in place, "\r", the line and blanks over what is left of a
// wider one before it, which took shownColumns (updated to the wider of the
// two); and the bytes that blank a line in place of shownColumns and return
// to its start, nothing when none is shown (shownColumns becomes 0).
std::string progressAsLine(std::string_view line, Encoding encoding);
std::string progressInPlace(const ProgressField& line, std::size_t& shownColumns);
std::string progressCleared(std::size_t& shownColumns);

ProgressField fitProgressLine(std::vector<ProgressField> fields,
                              const std::vector<std::size_t>& dropOrder, std::size_t columns);

}  // namespace tormil
