#pragma once

#include <cstdint>
#include <string>

#include "batch/job_summary.h"
#include "job/job_environment.h"
#include "job/job_files.h"
#include "job/job_status.h"
#include "text/text_writer.h"
#include "training/training_settings.h"

namespace tormil {

struct BatchRun;
class DataScan;
struct JobFacts;
struct JobTurn;

// A training job of a batch: its settings, and what its run leaves for the
// batch's thread (the steps logged, the summary). One lives from the reading
// of its job file until it settles, in one place, as its run refers to it.
struct TrainingWork {
    TrainingSettings settings;
    std::int32_t logged = 0;   // steps logged so far, for a job that is stopped
    TrainingSummary summary;   // said once its files are on disk

    // Reads the job file's settings: failure messages to console, warnings
    // to diagnostics.
    JobStatus read(const std::string& jobFile, TextWriter& console, TextWriter& diagnostics,
                   WarningPolicy warnings);
    JobFiles files(const std::string& jobFile, TrainingFileSet set) const;
    // The memory the run takes of its environment's (JobEnvironment::takeMemory).
    std::uint64_t memory(const ComputeOptions& compute) const;

    // Runs the job, filling facts, on whichever thread the batch gives it;
    // the progress line shows it when it runs alone.
    JobStatus run(const std::string& jobFile, const BatchRun& batch, JobEnvironment& environment,
                  const JobTurn& turn, JobFacts& facts);
    // On the batch's own thread once its files are on disk: its summary,
    // then (--plot) its learning curve, whose warning may still fail it.
    JobStatus finish(const std::string& jobFile, const BatchRun& batch);
    // What a stopped job's files hold beyond their previous versions, said
    // after the stop message: its log, written in place by a job in its turn.
    void describeStop(TextWriter& diagnostics) const;

    // A dry run (--check): what running the job would say of its memory
    // (memoryTotal: what the batch may have, 0 for no limit) and of its
    // teacher files (those that scan reads), in the order the run says it,
    // its failure messages and warnings both on messages; it writes nothing.
    JobStatus check(const std::string& jobFile, const BatchRun& batch, DataScan& scan,
                    std::uint64_t memoryTotal, TextWriter& messages) const;
};

}  // namespace tormil
