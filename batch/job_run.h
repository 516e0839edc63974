#pragma once

// One job of a batch from its job file to its settling, whichever runner
// runs it: each step is called by the runner in this order, on the thread
// it names.

#include <cstdint>
#include <string>

#include "batch/batch_runner.h"
#include "batch/prepared_job.h"
#include "job/job_environment.h"
#include "job/output_sink.h"

namespace tormil {

// Reads the job file of the index-th job (from 0) of the batch: its failure
// messages to console, its warnings to diagnostics. A shard's job whose
// files the plan would have joined to another shard's job fails here, with
// its message (see shard/shard_run.h).
PreparedJob prepareJob(const BatchRun& batch, const std::string& jobFile, std::int32_t index,
                       TextWriter& console, TextWriter& diagnostics);

// Refuses a job that would write over one of its own files or the list file,
// just before it starts (see job/output_collisions.h): the job's read status
// becomes failed, after the message on console.
void refuseSelfDestruction(PreparedJob& job, const std::string& listFile, TextWriter& console);

// The memory the job's run takes of the environment's with the given compute
// options (see JobEnvironment::takeMemory), 0 for none: a batch that gives
// the job a thread of its own takes it for the job first.
std::uint64_t jobMemory(const PreparedJob& job, const ComputeOptions& compute);

// What the job costs as the plan of shards counts it (shard/shard_plan.h),
// as a double, and its step limit (0 for an evaluation): what the progress
// line of jobs run at once estimates by. A job whose settings were not read
// costs 0.
double jobCost(const PreparedJob& job);
std::int32_t jobStepLimit(const PreparedJob& job);

// Runs the job in the environment, on whichever thread the runner gives it;
// a job that --resume finds done is skipped instead. Memory that cannot be
// had anywhere in it ends the job as its arrays would: with the message that
// they could not be allocated, and the job failed; it never ends the
// program.
JobStatus runJob(const BatchRun& batch, PreparedJob& job, JobEnvironment& environment,
                 const JobTurn& turn);

// Ends a job that ran in its turn: its complete files are renamed over their
// destinations (a file that cannot be is reported on console, and fails the
// job), unless the program has been asked to stop, when they are all left at
// their previous versions. Returns the job's status.
JobStatus settleFiles(JobStatus status, OutputSink& outputs, TextWriter& console);

// On the batch's own thread after the job's files are on disk: its summary
// on the batch's diagnostics (or, for a skipped job, that it was skipped),
// and what is drawn after it. A warning there may still fail the job (failed
// ends the batch as a failed job does, its files staying as written).
JobStatus finishJob(const BatchRun& batch, PreparedJob& job);

// Tells the batch's record that the job has settled (see
// BatchRun::recording); nothing without one.
void tellSettled(const BatchRun& batch, const SettledJob& settled, Encoding console);

// The line on diagnostics for a batch stopped by a signal: the job that was
// stopped (null: none was running), and what its files hold when they were
// written in place (logInPlace: it ran in its turn); the status the program
// then ends with.
int reportStopped(TextWriter& diagnostics, const PreparedJob* job, bool logInPlace);

}  // namespace tormil
