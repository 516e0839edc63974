#pragma once

// The two ways a batch runs its jobs, and what every job of one batch run
// shares. Both give the console texts, the files and the exit status of
// running the jobs one after the other, in list order.

#include "job/compute_options.h"
#include "job/job_list.h"
#include "job/warning_policy.h"
#include "text/console.h"
#include "text/texts.h"

namespace tormil {

struct BatchRecording;
class ProgressDisplay;
struct ShardRun;

// What every job of one batch run shares: its kind, how its jobs compute
// and what their warnings do, and where they are told. Made once per batch;
// the pointers, when set, outlive it.
struct BatchRun {
    bool training = true;
    const Text* progressMore = nullptr;  // "N jobs done, going on..."
    const Text* progressLast = nullptr;  // "N jobs done", after the last
    // Engine, threads and instruction set of every job, and the jobs run at
    // once (compute.jobsAtOnce), which share the threads.
    ComputeOptions compute;
    WarningPolicy warnings = WarningPolicy::goOn;
    bool plot = false;  // training: a learning-curve picture beside each log
    // Where a training job that runs alone shows its progress; none when null.
    ProgressDisplay* progress = nullptr;
    TextWriter* diagnostics = nullptr;  // console.err: the jobs' summaries
    // Set: a shard's run, each job's files checked against the plan before
    // it starts.
    ShardRun* shard = nullptr;
    // Set: each job is told to the record as it settles, in list order,
    // before its progress text; a job run in its turn then writes its
    // console texts through memory, given out when it settles, so that they
    // can be told.
    BatchRecording* recording = nullptr;
    // --keep-going: a failed job does not end the batch; a job that reads a
    // file that one that failed was to write is not run (see
    // batch/missed_outputs.h), and the batch ends with the count of its jobs
    // that ended well, failed and were not run, on diagnostics.
    bool keepGoing = false;

    bool tellsSettled() const { return recording != nullptr; }
};

// Runs the jobs of the list one by one, each straight to disk.
int runSequentially(Console& console, JobList& list, const BatchRun& batch);

// Runs up to batch.compute.jobsAtOnce jobs at once; see overlapped_runner.cpp.
int runOverlapped(Console& console, JobList& list, const BatchRun& batch);

}  // namespace tormil
