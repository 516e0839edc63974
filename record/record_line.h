#pragma once

// One line of the job record that --summary writes, one per job as it
// settles: UTF-8, tab-separated, its fields in this order after a header that
// names them (docs/file-formats.md, "Job record", says what each holds):
//
//   position job mode outcome reason samples steps stop first_error
//   last_error min_error min_step seconds directory job_xxh3 inputs outputs
//
// The batch writes it; --resume reads it back to skip jobs that are done, and
// --report to make a sweep's page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_digest.h"

namespace tormil {

// How a job of a batch settled: ended well; failed; skipped, as --resume
// found it done with its files unchanged; or not run, because a file it reads
// was to come from a job that failed (--keep-going).
enum class JobOutcome { ok, failed, skipped, notRun };

// "ok", "failed", "skipped", "not-run".
std::string_view outcomeWord(JobOutcome outcome);
std::optional<JobOutcome> outcomeFromWord(std::string_view word);

// A name as the record shows it: as a UTF-8 console would (a CP932 name
// converted, control bytes as \xHH), so that no name holds a tab or a line
// break.
std::string recordName(std::string_view name);

// One file of a job, with its digest (none: it could not be read). The name
// is as the record shows it (recordName).
struct RecordedFile {
    std::optional<Digest> digest;
    std::string name;

    bool operator==(const RecordedFile&) const = default;
};

// A line's fields. Names are as the record shows them (recordName). A field
// that is empty in the line is absent here: the figures of a job that never
// started, the errors of one that logged no step, the directory and digests
// of one whose settings could not be read.
struct RecordLine {
    std::int64_t lineNumber = 0;  // read back: in its file, from 1 (the header is line 1)
    std::int64_t position = 0;    // in the list file, from 1
    std::string job;
    bool training = true;  // mode: train, or evaluate
    JobOutcome outcome = JobOutcome::ok;
    std::string reason;  // why it failed or was not run
    std::optional<std::int64_t> samples;
    std::optional<std::int64_t> steps;
    std::optional<bool> stoppedAtCutoff;  // stop: cutoff (true) or limit (false)
    std::optional<double> firstError, lastError, minError;
    std::optional<std::int64_t> minStep;
    std::optional<double> seconds;
    std::string directory;  // absolute: where the job ran
    std::optional<Digest> jobDigest;
    std::vector<RecordedFile> inputs;   // the data files it reads, as its job file names them
    std::vector<RecordedFile> outputs;  // the files it writes, as its job file names them
};

// The header and a line, without their line breaks. Errors are written with
// the fewest digits that read back as the same double (nan, inf, -inf for
// the values that are not finite), seconds with three decimals (a negative
// or non-finite time as 0.000); a tab or line break in a text field becomes
// a blank, so that the line stays one line of its fields.
std::string recordHeader();
std::string recordText(const RecordLine& line);

// The fields in the header's order, from 0: where each is in a line.
enum class RecordField {
    position, job, mode, outcome, reason, samples, steps, stop, firstError, lastError,
    minError, minStep, seconds, directory, jobDigest, inputs, outputs
};
inline constexpr std::size_t kRecordFields = 17;
std::string_view recordFieldName(RecordField field);

// Reads one field's text into the line: false when it is not what the
// record writes there (an empty text, where the field may be absent, reads
// as absent).
bool readRecordField(RecordField field, std::string_view text, RecordLine& line);

}  // namespace tormil
