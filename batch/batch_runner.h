#pragma once

// The two ways a batch runs its jobs, and what they share. Both give the
// console texts, the files and the exit status of running the jobs one after
// the other, in list order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/job_summary.h"
#include "job/compute_options.h"
#include "job/job_environment.h"
#include "job/job_files.h"
#include "job/job_list.h"
#include "job/job_status.h"
#include "record/record_line.h"
#include "text/console.h"
#include "text/texts.h"

namespace tormil {

// Where a job stands in its batch: its number (from 1) of count, and whether
// it runs alone, with no other job of the batch running meanwhile.
struct JobTurn {
    std::int32_t number = 0;
    std::int32_t count = 0;
    bool alone = true;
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

// One job of a batch whose job file has been read.
struct PreparedJob {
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
    // What the job found out as it ran, for the batch's record; filled by
    // run.
    std::shared_ptr<JobFacts> facts = std::make_shared<JobFacts>();
    // Training: the learning curve's picture, drawn or not, which a plan of
    // shards counts as written either way. Empty otherwise.
    std::string curveFile;
    // Runs the job in the environment.
    std::function<JobStatus(JobEnvironment& environment, const JobTurn& turn)> run;
    // The memory run takes of the environment's with the given compute
    // options (see JobEnvironment::takeMemory), 0 for none: a batch that
    // gives the job a thread of its own takes it for the job first.
    std::function<std::uint64_t(const ComputeOptions& compute)> memory;
    // Called on the batch's own thread after the job's files are on disk;
    // a warning there may still fail the job (failed ends the batch as a
    // failed job does, its files staying as written).
    std::function<JobStatus()> finished;
    // What a stopped job's files hold beyond their previous versions, said
    // after the stop message: its learning-status log, when it was written
    // in place (a job in its turn). Empty: nothing.
    std::function<void(TextWriter& diagnostics)> describeStop;
};

// A job that has settled: ended well, or failed (a job stopped by a signal
// has not settled). index: its place in the batch's list, from 0.
// consoleText: what it wrote to the console, in the console's encoding, its
// failure message among them.
struct SettledJob {
    std::int32_t index = 0;
    const PreparedJob* job = nullptr;
    JobStatus status = JobStatus::failed;
    std::string_view consoleText;
};

// One kind of job: how its job files are read, and its progress texts.
struct JobKind {
    // Reads the job file's settings, its failure messages to console and its
    // warnings to diagnostics.
    std::function<PreparedJob(const std::string& jobFile, TextWriter& console,
                              TextWriter& diagnostics)>
        prepare;
    const Text* progressMore = nullptr;  // "N jobs done, going on..."
    const Text* progressLast = nullptr;  // "N jobs done", after the last
    // Called on the batch's own thread as each job settles, in list order,
    // before its progress text; empty: nothing is told. While it is set, a
    // job run in its turn writes its console texts through memory, given
    // out when it settles, so that they can be told.
    std::function<void(const SettledJob&)> settled;
};

// Runs the jobs of the list one by one, each straight to disk.
int runSequentially(Console& console, JobList& list, const JobKind& kind,
                    const ComputeOptions& compute);

// Refuses a job that would write over one of its own files or the list file,
// just before it starts (see job/output_collisions.h): the job's read status
// becomes failed, after the message on console.
void refuseSelfDestruction(PreparedJob& job, const std::string& listFile, TextWriter& console);

// Runs up to parallel jobs at once; see overlapped_runner.cpp.
int runOverlapped(Console& console, JobList& list, const JobKind& kind,
                  const ComputeOptions& compute, int parallel);

// Runs the job in the environment. Memory that cannot be had anywhere in it
// ends the job as its arrays would: with the message that they could not be
// allocated, and the job failed; it never ends the program.
JobStatus runJob(const PreparedJob& job, JobEnvironment& environment, const JobTurn& turn);

// Ends a job that ran in its turn: its complete files are renamed over their
// destinations (a file that cannot be is reported on console, and fails the
// job), unless the program has been asked to stop, when they are all left at
// their previous versions. Returns the job's status.
JobStatus settleFiles(JobStatus status, OutputSink& outputs, TextWriter& console);

// The line on diagnostics for a batch stopped by a signal: the job that was
// stopped (null: none was running), and what its files hold; the status the
// program then ends with.
int reportStopped(TextWriter& diagnostics, const PreparedJob* job, bool logInPlace);

// The batch's own console texts.
void writeBatchStart(TextWriter& out);
void writeProgress(TextWriter& out, const JobKind& kind, std::int32_t completed,
                   std::int32_t count);
void writeCompletion(TextWriter& out);

}  // namespace tormil
