#pragma once

// The record of a batch for scripts (--summary FILE): one line per job,
// added as each job settles and flushed at once, so that a batch killed
// outright loses at most the jobs in progress; --resume FILE reads it back
// (batch/job_resume.h). Its format is in docs/file-formats.md ("Job record").
// UTF-8, fields separated by tabs, lines ending as in every file the
// program writes, names shown as the console shows them (so no field holds
// a tab or a line break); the first line is the header, and a file that
// exists already is appended to without a second one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/job_summary.h"
#include "record/record_file.h"
#include "system/file_digest.h"

namespace tormil {

// How a job settled is the JobOutcome of record/record_file.h, which reads
// these records back: ok, failed, skipped, or not-run (a job never started
// because a file it reads was to come from a job that failed).

// "ok", "failed", "skipped", "not-run".
std::string_view outcomeWord(JobOutcome outcome);
std::optional<JobOutcome> outcomeFromWord(std::string_view word);

// What a job that started found out, filled in as it runs.
struct JobFacts {
    bool started = false;
    bool skipped = false;  // --resume found it done: it did not run again
    bool training = false;
    std::int32_t samples = 0;
    TrainingSummary summary;  // training
    double seconds = 0.0;
};

// One file of a job, with its digest as the record holds it (none: it
// could not be read).
struct RecordedFile {
    std::optional<Digest> digest;
    std::string name;  // as the job file spells it
};

// One line of the record.
struct JobRecordLine {
    std::int32_t position = 0;  // in the list file, from 1
    std::string job;            // the job file's name as the list spells it
    bool training = true;
    JobOutcome outcome = JobOutcome::ok;
    std::string reason;  // UTF-8: why it failed or was not run
    std::optional<JobFacts> facts;  // none: it never started
    std::string directory;
    std::optional<Digest> jobDigest;
    std::vector<RecordedFile> inputs;
    std::vector<RecordedFile> outputs;
};

// The header line and a job's line, without their line breaks.
std::string recordHeader();
std::string recordText(const JobRecordLine& line);

// Reads a line that recordText wrote (with the names as the record shows
// them, which is how the resuming batch compares them); none when it is
// not one (the header, a line cut short by a kill).
std::optional<JobRecordLine> parseRecordText(std::string_view text);

// A name as the record shows it: as a UTF-8 console would.
std::string recordName(std::string_view name);

// The record file, open for appending, locked against every other run that
// records into it (system/file_lock.h).
class JobRecord {
  public:
    enum class Problem { none, notOpened, locked };
    // Opens (creating it if need be) and locks the file; writes the header
    // when the file is empty. On a file system without locks the record is
    // kept all the same, and lockUnsupported() says so.
    static JobRecord open(const std::string& name, Problem& problem, int& error);

    JobRecord(JobRecord&& other) noexcept;
    JobRecord& operator=(JobRecord&&) = delete;
    ~JobRecord();

    // Appends the line and hands it to the system at once. False when it
    // could not be written (error says why); later lines are still tried.
    bool append(const JobRecordLine& line, int& error);
    bool lockUnsupported() const { return lockUnsupported_; }

  private:
    JobRecord() = default;
    bool write(std::string_view bytes, int& error);

    int fd_ = -1;
    bool lockUnsupported_ = false;
};

}  // namespace tormil
