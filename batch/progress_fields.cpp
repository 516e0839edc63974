/*
 * Builds the bytes of a console progress line and counts the columns they take. Text goes into
 * fields, where bytes and columns grow together; fitting drops fields until the rest are narrow
 * enough and joins them into one field, which can be drawn in place. Drawing and clearing share
 * the caller's count of shown columns, so both need the same variable.
 */
#include "batch/progress_fields.h"

#include <algorithm>

namespace tormil {

ProgressField& ProgressField::text(const Text& t, Encoding encoding) {
    bytes += encoding == Encoding::utf8 ? t.utf8 : t.cp932;
    // Columns come from the CP932 form even when UTF-8 is written: "進捗：" is 9 bytes in UTF-8 but
    // takes 6 columns.
    columns += t.cp932.size();
    return *this;
}

ProgressField& ProgressField::ascii(std::string_view s) {
    bytes += s;
    columns += s.size();
    return *this;
}

std::string progressAsLine(std::string_view line, Encoding encoding) {
    std::string bytes(encoding == Encoding::utf8 ? texts::progressLinePrefix.utf8
                                                 : texts::progressLinePrefix.cp932);
    bytes += line;
    bytes += '\n';
    return bytes;
}

std::string progressInPlace(const ProgressField& line, std::size_t& shownColumns) {
    std::string bytes = "\r";
    bytes += line.bytes;
    // The test keeps the unsigned subtraction from wrapping. After 12 columns, a line of 9 gets 3
    // blanks and the count stays 12.
    if (line.columns < shownColumns) {
        bytes.append(shownColumns - line.columns, ' ');
    }
    shownColumns = std::max(shownColumns, line.columns);
    return bytes;
}

std::string progressCleared(std::size_t& shownColumns) {
    if (shownColumns == 0) {
        return {};
    }
    std::string bytes(shownColumns + 2, ' ');
    bytes.front() = '\r';
    bytes.back() = '\r';
    shownColumns = 0;
    return bytes;
}

std::string progressName(std::string_view name) {
    std::string shown(name);
    for (char& c : shown) {
        // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20,
        // turning multi-byte characters into '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

namespace {

std::size_t gapBefore(const std::vector<ProgressField>& fields, std::size_t f) {
    const int joins = fields[f].joins;
    // Looks at what is shown now, so dropping the joined field widens this gap to two.
    return joins >= 0 && fields[static_cast<std::size_t>(joins)].shown ? 1 : 2;
}

std::size_t width(const std::vector<ProgressField>& fields) {
    std::size_t total = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].shown) {
            total += (total > 0 ? gapBefore(fields, f) : 0) + fields[f].columns + fields[f].reserve;
        }
    }
    return total;
}

}  // namespace

ProgressField fitProgressLine(std::vector<ProgressField> fields,
                              const std::vector<std::size_t>& dropOrder, std::size_t columns) {
    if (columns > 0) {
        for (const std::size_t f : dropOrder) {
            // With fields of 10, 8 and 6 columns, no joins or reserves, a limit of 20 and drop
            // order 2, 1: 28 is too wide, 20 still is, 10 fits.
            if (width(fields) < columns) {
                break;
            }
            fields[f].shown = false;
        }
        // The loop does not measure again after its last drop.
        if (width(fields) >= columns) {
            return ProgressField{};
        }
    }
    ProgressField line;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].shown) {
            if (line.columns > 0) {
                line.ascii(std::string(gapBefore(fields, f), ' '));
            }
            line.bytes += fields[f].bytes;
            line.columns += fields[f].columns;
        }
    }
    return line;
}

}  // namespace tormil
