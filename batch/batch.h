#pragma once

#include <optional>
#include <string>

#include "job/compute_options.h"
#include "job/job_list.h"
#include "job/warning_policy.h"
#include "text/console.h"

namespace tormil {

class ProgressDisplay;
struct ShardRun;
class RecordWriter;
class ResumeRecord;

inline constexpr const char* kTrainingList = "repeat.txt";
inline constexpr const char* kEvaluationList = "calrep.txt";

// The list file a batch reads: the one given (--list), or its mode's own.
inline std::string batchListFile(const std::string& given, bool training) {
    return !given.empty() ? given : training ? kTrainingList : kEvaluationList;
}

// What the operator can add to a batch from the command line. None of it
// changes a byte of any output file or of the dialogue on standard output.
struct BatchOptions {
    std::string listFile;     // empty: the batch's own list file
    bool scripted = false;    // run from a script (--mode or --list): a list file
                              // that is missing or holds no count fails the run
    // Set: run shard K of the plan (shard/shard_run.h) instead of the whole
    // list, each job's files checked against the plan before it starts.
    ShardRun* shard = nullptr;
    // Set: a line for each job in this record as it settles (--summary,
    // --resume; record/record_writer.h), named recordFile.
    RecordWriter* record = nullptr;
    std::string recordFile;
    // Set: a job that this record says is done, its files unchanged, is
    // skipped (--resume; batch/job_resume.h).
    const ResumeRecord* resume = nullptr;
    bool plot = false;        // training: a learning-curve picture beside each log
    // training: where the jobs that run alone show their progress (on
    // console.err); none when null
    ProgressDisplay* progress = nullptr;
    // Engine, threads and instruction set of every job, and the jobs run at
    // once (compute.jobsAtOnce): the console texts, files and exit status
    // stay those of running them one by one, the threads are shared among
    // them, and the progress line shows only jobs that run alone.
    ComputeOptions compute;
    // What a job's warnings do to it: failJob (--strict) fails the job that
    // gives one, as any failure does, with a line on console.err that says so.
    WarningPolicy warnings = WarningPolicy::goOn;
    // --keep-going: a failed job does not end the batch (see
    // BatchRun::keepGoing).
    bool keepGoing = false;
    // --check: the batch is looked at and not run (see batch/batch_check.h);
    // record, when set, is not written, and resume is only read.
    bool check = false;
};

// Runs every job named in the list file, in list order, with the progress
// and completion texts on the console (or with check, looks at them). The list holds a job count and that
// many job-file names; a missing list or count runs no job, and a missing
// name repeats the previous one ("bigin" before the first). Returns the exit
// status: 0, or 1 when a job failed, which ends the batch at once without the
// completion texts (under keepGoing, once the other jobs have settled). Each job that ends well gets its summary line on
// console.err (see batch/job_summary.h), in list order with the job's other
// diagnostics. A learning curve that cannot be written is reported on
// console.err and the batch goes on, unless warnings fail jobs: then that
// job fails after its files are written.
int runTrainingBatch(Console& console, const BatchOptions& options);
int runEvaluationBatch(Console& console, const BatchOptions& options);

}  // namespace tormil
