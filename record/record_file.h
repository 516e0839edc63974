#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_line.h"

namespace tormil {

// Reading back the job records that --summary writes (record/record_line.h
// gives a line's fields): a UTF-8, tab-separated table whose first line
// names its fields. A field that the header does not name is absent from
// every line.

// A line of a record that was not taken, and why: the field whose value
// could not be read (its name and value as written), or, with an empty
// field, a line whose number of fields is not the header's.
struct RecordProblem {
    std::int64_t lineNumber = 0;
    std::string field;
    std::string value;
};

// A record file as read: its name as given, its lines in file order, and
// the lines it skipped.
struct RecordFile {
    std::string name;
    std::vector<RecordLine> lines;
    std::vector<RecordProblem> problems;
    // The number of its last line when that has no line break (a batch
    // killed while it wrote the line, which may then be cut in its last
    // field); 0 when every line ends.
    std::int64_t unendedLine = 0;
};

// Why a record file could not be read at all: 0, an error number (errno,
// or one of system/error_codes.h) for a file that could not be opened or
// read, or kRecordWithoutHeader for one whose first line does not name the
// fields position, job, mode and outcome.
inline constexpr int kRecordWithoutHeader = -1000;

// Reads the record file name whole. Lines end in LF or CR LF; an empty line
// is ignored, and so is a line that repeats the header (records put together
// with cat). A line whose fields do not all read is skipped and noted in
// problems; the rest are kept. Fields the header names that are not known
// here are ignored, so a record with more fields still reads. Returns 0 with
// record filled in, or why it could not be read (record is then empty but
// for its name).
int readRecordFile(const std::string& name, RecordFile& record);

// The same over a record's bytes in memory.
int parseRecord(std::string_view bytes, RecordFile& record);

}  // namespace tormil
