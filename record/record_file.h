#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tormil {

// How a job of a batch settled, as its record line says.
enum class JobOutcome { ok, failed, skipped, notRun };

// One line of a job record that --summary writes: a UTF-8, tab-separated
// table whose first line names its fields (docs/file-formats.md gives them).
// Names are as the console shows them: a CP932 name converted to UTF-8,
// control bytes as \xHH. A field that is empty in the line, or that the
// header does not name, is absent here.
struct RecordLine {
    std::int64_t lineNumber = 0;  // in its file, from 1 (the header is line 1)
    std::int64_t position = 0;
    std::string job;
    bool training = true;  // mode: train, or evaluate
    JobOutcome outcome = JobOutcome::ok;
    std::string reason;
    std::optional<std::int64_t> samples;
    std::optional<std::int64_t> steps;
    std::optional<bool> stoppedAtCutoff;  // stop: cutoff (true) or limit (false)
    std::optional<double> firstError, lastError, minError;
    std::optional<std::int64_t> minStep;
    std::optional<double> seconds;
    std::string directory;  // absolute; empty when the line gives none
    std::string outputs;    // DIGEST:NAME entries separated by blanks
};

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
