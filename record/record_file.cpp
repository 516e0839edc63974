/*
 * Turns the bytes of a job record back into RecordLine values. readRecordFile gathers the whole
 * file in memory and hands it to parseRecord, which works out once, from the first line, which
 * column holds which field. Each later line is split at its tabs and its cells go through
 * readRecordField by that column map. A line that does not read is noted in problems and the parse
 * goes on, so a return of 0 does not mean that every line was taken.
 */
#include "record/record_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "system/file_open.h"

namespace tormil {
namespace {

// Marks a field the header does not name; no column index can reach this value.
constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();
using Columns = std::array<std::size_t, kRecordFields>;

// Empty cells are kept, so "a\t\tb" gives three fields and an empty line gives one empty field.
// The views point into the caller's bytes.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

// Reads every field the header names into the line; false, with problem
// naming the field, at the first that does not read. The fields the line
// may not lack are read even when the header does not name them, which
// cannot happen for a header that parseRecord took.
bool readLine(const Columns& columns, const std::vector<std::string_view>& fields,
              RecordLine& line, RecordProblem& problem) {
    for (std::size_t f = 0; f < kRecordFields; ++f) {
        // An absent column reads as empty text, which the optional fields take as absent. The
        // index stays in range because parseRecord has already compared the number of fields with
        // the header's.
        const std::string_view text = columns[f] == kAbsent ? std::string_view() : fields[columns[f]];
        const auto field = static_cast<RecordField>(f);
        if (!readRecordField(field, text, line)) {
            problem.field = std::string(recordFieldName(field));
            problem.value = std::string(text);
            return false;
        }
    }
    return true;
}

bool hasColumn(const Columns& columns, RecordField field) {
    return columns[static_cast<std::size_t>(field)] != kAbsent;
}

}  // namespace

int parseRecord(std::string_view bytes, RecordFile& record) {
    record.lines.clear();
    record.problems.clear();
    record.unendedLine = 0;
    Columns columns;
    columns.fill(kAbsent);
    std::string_view header;
    std::size_t headerFields = 0;
    std::int64_t number = 0;
    while (!bytes.empty()) {
        const std::size_t lineBreak = bytes.find('\n');
        std::string_view line = bytes.substr(0, lineBreak);
        // Without a line break the rest is used up, which ends the loop. "a\nb\n" counts two
        // lines, as nothing remains after the last break.
        bytes.remove_prefix(lineBreak == std::string_view::npos ? bytes.size() : lineBreak + 1);
        ++number;
        if (lineBreak == std::string_view::npos) {
            record.unendedLine = number;
        }
        // Cut before the header is stored or compared, so a repeated header matches whichever line
        // end it has.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (number == 1) {
            header = line;
            const std::vector<std::string_view> names = splitTabs(line);
            headerFields = names.size();
            for (std::size_t i = 0; i < names.size(); ++i) {
                for (std::size_t f = 0; f < kRecordFields; ++f) {
                    // The first column of a name wins when the header repeats it; a name that
                    // matches no field sets nothing.
                    if (names[i] == recordFieldName(static_cast<RecordField>(f)) &&
                        columns[f] == kAbsent) {
                        columns[f] = i;
                    }
                }
            }
            if (!hasColumn(columns, RecordField::position) || !hasColumn(columns, RecordField::job) ||
                !hasColumn(columns, RecordField::mode) || !hasColumn(columns, RecordField::outcome)) {
                // Undoes the mark set above for a header without a line break, so that a refused
                // record holds no result.
                record.unendedLine = 0;
                return kRecordWithoutHeader;
            }
            continue;
        }
        // These lines have already been counted, so lineNumber still matches the line's place in
        // the file.
        if (line.empty() || line == header) {
            continue;
        }
        const std::vector<std::string_view> fields = splitTabs(line);
        // A line cut inside its last field has the full count and passes here; unendedLine is what
        // tells the caller of it.
        if (fields.size() != headerFields) {
            // A line cut short (a batch killed while writing it) or not
            // of this record.
            record.problems.push_back({number, {}, {}});
            continue;
        }
        RecordLine parsed;
        parsed.lineNumber = number;
        RecordProblem problem;
        problem.lineNumber = number;
        // A failed read leaves parsed half filled, so it is dropped and only the problem is kept.
        if (readLine(columns, fields, parsed, problem)) {
            record.lines.push_back(std::move(parsed));
        } else {
            record.problems.push_back(std::move(problem));
        }
    }
    // The count is 0 only for empty input; a header alone is a valid record with no lines.
    return number == 0 ? kRecordWithoutHeader : 0;
}

int readRecordFile(const std::string& name, RecordFile& record) {
    record = RecordFile{name, {}, {}, 0};
    int error = 0;
    std::FILE* file = openWithoutWaiting(name, OpenFor::reading, error);
    if (file == nullptr) {
        return error;
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, got);
        // A short read means the end or an error; ferror tells them apart below.
        if (got < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may change errno.
    const int why = errno;
    std::fclose(file);
    if (failed) {
        return why != 0 ? why : EIO;
    }
    return parseRecord(bytes, record);
}

}  // namespace tormil
