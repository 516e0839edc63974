#pragma once

// The two ways a batch runs its jobs, and what they share. Both give the
// console texts, the files and the exit status of running the jobs one after
// the other, in list order.

#include <cstdint>
#include <functional>
#include <string>

#include "app/console.h"
#include "app/job_list.h"
#include "job/compute_options.h"
#include "job/job_environment.h"
#include "job/job_files.h"
#include "job/job_status.h"
#include "text/texts.h"

namespace tormil {

// Where a job stands in its batch: its number (from 1) of count, and whether
// it runs alone, with no other job of the batch running meanwhile.
struct JobTurn {
    std::int32_t number = 0;
    std::int32_t count = 0;
    bool alone = true;
};

// One job of a batch whose job file has been read.
struct PreparedJob {
    // done: the settings were read. failed: their failure message has been
    // written, and the job goes no further.
    JobStatus read = JobStatus::failed;
    // What the job names (only its job file, when the settings were not
    // read).
    JobFiles files;
    // Runs the job in the environment.
    std::function<JobStatus(JobEnvironment& environment, const JobTurn& turn)> run;
    // Called on the batch's own thread after the job's files are on disk.
    std::function<void()> finished;
};

// One kind of job: how its job files are read, and its progress texts.
struct JobKind {
    // Reads the job file's settings, its failure messages to console.
    std::function<PreparedJob(const std::string& jobFile, TextWriter& console)> prepare;
    const Text* progressMore = nullptr;  // "N jobs done, going on..."
    const Text* progressLast = nullptr;  // "N jobs done", after the last
};

// Runs the jobs one by one, each straight to disk.
int runSequentially(Console& console, JobList list, const JobKind& kind,
                    const ComputeOptions& compute);

// Runs up to parallel jobs at once; see overlapped_runner.cpp.
int runOverlapped(Console& console, JobList list, const JobKind& kind,
                  const ComputeOptions& compute, int parallel);

// The batch's own console texts.
void writeBatchStart(TextWriter& out);
void writeProgress(TextWriter& out, const JobKind& kind, std::int32_t completed,
                   std::int32_t count);
void writeCompletion(TextWriter& out);
// Flushes both console streams and returns the exit status of a failed
// batch, 1.
int failBatch(Console& console);

}  // namespace tormil
