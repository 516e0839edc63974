#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/evaluation_work.h"
#include "batch/job_summary.h"
#include "batch/training_work.h"
#include "job/job_files.h"
#include "job/job_status.h"
#include "record/record_line.h"

namespace tormil {

// Where a job stands in its batch: its number (from 1) of count, and whether
// it runs alone, with no other job of the batch running meanwhile.
struct JobTurn {
    std::int32_t number = 0;
    std::int32_t count = 0;
    bool alone = true;
    // Set: where a training job stores the steps it has logged so far, for
    // the progress line of jobs run at once, which reads it from another
    // thread.
    std::atomic<std::int32_t>* steps = nullptr;
};

// What a job found out as it ran, for the batch's record.
struct JobFacts {
    bool started = false;
    bool training = false;
    std::int32_t samples = 0;
    TrainingSummary summary;  // training
    double seconds = 0.0;
    // Set: --resume found the job done, its files unchanged, and it did not
    // run again; the line of the record it stands on.
    std::optional<RecordLine> skippedFor;
};

// One job of a batch whose job file has been read. It stays in one place
// from its run to its settling, as its run refers to it.
struct PreparedJob {
    std::int32_t index = 0;  // its place in the batch's list, from 0
    std::string jobFile;
    // done: the settings were read. failed: their failure message has been
    // written, and the job goes no further.
    JobStatus read = JobStatus::failed;
    // What the job names (only its job file, when the settings were not
    // read).
    JobFiles files;
    // Files it writes besides, which are not its own (a learning curve's
    // picture, drawn after the job, which never replaces one of its files).
    std::vector<std::string> extraWrites;
    // The same files in the order its job file names them (training: the
    // teacher inputs and outputs; the weights, report and log), its job file
    // first among the reads, as the batch's record lists them.
    JobFiles recorded;
    // Training: the learning curve's picture, drawn or not, which a plan of
    // shards counts as written either way. Empty otherwise.
    std::string curveFile;
    // Whether --resume may find it done (its settings read, a record read
    // back): looked at when it starts, after every job before it that
    // writes its files has ended.
    bool resumable = false;
    JobFacts facts;  // filled by its run
    std::variant<TrainingWork, EvaluationWork> work;
};

// A job that has settled: ended well, failed, or was not run (a job stopped
// by a signal has not settled). consoleText: what it wrote to the console, in the
// console's encoding, its failure message among them.
struct SettledJob {
    const PreparedJob* job = nullptr;
    JobStatus status = JobStatus::failed;
    std::string_view consoleText;
    // Not empty: the job was not run (--keep-going), and why, in UTF-8.
    std::string_view notRunReason;
};

}  // namespace tormil
