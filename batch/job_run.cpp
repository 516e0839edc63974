/*
 * Carries one job from its job file to its settled result, training and evaluation alike.
 * prepareJob builds the work inside the job's variant and notes in job.read whether it may go on;
 * the checks after it act only while that is done, and can turn it to failed. The run, the finish
 * and the stop report then visit the same variant, so they work on the settings read at the start.
 * finishJob consults job.facts, so it belongs after runJob.
 */
#include "batch/job_run.h"

#include <algorithm>
#include <new>
#include <variant>

#include "batch/batch_record.h"
#include "job/job_messages.h"
#include "job/output_collisions.h"
#include "plot/learning_curve.h"
#include "shard/shard_plan.h"
#include "shard/shard_run.h"
#include "system/file_identity.h"
#include "system/stop_request.h"
#include "system/stop_signals.h"

namespace tormil {

PreparedJob prepareJob(const BatchRun& batch, const std::string& jobFile, std::int32_t index,
                       TextWriter& console, TextWriter& diagnostics) {
    PreparedJob job;
    job.index = index;
    job.jobFile = jobFile;
    // The files the plan of shards counts as the job's.
    JobFiles planned;
    if (batch.training) {
        TrainingWork& work = job.work.emplace<TrainingWork>();
        job.read = work.read(jobFile, console, diagnostics, batch.warnings);
        if (job.read == JobStatus::done) {
            job.files = work.files(jobFile, TrainingFileSet::run);
            job.recorded = work.files(jobFile, TrainingFileSet::record);
            planned = work.files(jobFile, TrainingFileSet::plan);
            job.curveFile = learningCurveFileName(work.settings.statusFile);
            // curveFile is set either way, but counts as an output only when the batch plots. It
            // stays out of job.files because, unlike those, it may coincide with one of the job's
            // own files.
            if (batch.plot) {
                job.extraWrites.push_back(job.curveFile);
            }
        }
    } else {
        EvaluationWork& work = job.work.emplace<EvaluationWork>();
        job.read = work.read(jobFile, console, diagnostics, batch.warnings);
        if (job.read == JobStatus::done) {
            job.files = work.files(jobFile, EvaluationFileSet::run);
            job.recorded = work.files(jobFile, EvaluationFileSet::record);
            planned = job.files;
        }
    }
    if (job.read != JobStatus::done) {
        // Its settings could not be read: it names only its job file.
        job.files = {{jobFile}, {}};
        return job;
    }
    // A shard's job runs only where the plan would not have joined it to a
    // job of another shard.
    if (batch.shard != nullptr) {
        job.read = checkAgainstPlan(*batch.shard, jobFile, planned, console);
    }
    // Worked out last, so that a job the plan refused is not resumable. runJob dereferences
    // batch.recording on the strength of this flag alone, so the null test has to stay here.
    job.resumable = job.read == JobStatus::done && batch.recording != nullptr &&
                    batch.recording->resume != nullptr;
    return job;
}

void refuseSelfDestruction(PreparedJob& job, const std::string& listFile, TextWriter& console) {
    // The second check runs only if this one passes, so a job is refused for one cause at a time.
    if (job.read == JobStatus::done) {
        job.read = checkOutputsApart(job.jobFile, job.files, {listFile}, console);
    }
    // What the job writes besides its own files (its learning curve) may
    // meet its own files, but never the list file, as no output may.
    if (job.read == JobStatus::done && !job.extraWrites.empty()) {
        const FileIdentity list = identifyFile(listFile);
        for (const std::string& extra : job.extraWrites) {
            if (identifyFile(extra).sameFile(list)) {
                reportSameFile(console, job.jobFile, extra, listFile);
                job.read = JobStatus::failed;
                return;
            }
        }
    }
}

std::uint64_t jobMemory(const PreparedJob& job, const ComputeOptions& compute) {
    return std::visit([&](const auto& work) { return work.memory(compute); }, job.work);
}

double jobCost(const PreparedJob& job) {
    if (job.read != JobStatus::done) {
        return 0.0;
    }
    if (const auto* training = std::get_if<TrainingWork>(&job.work)) {
        return costValue(trainingCost(training->settings));
    }
    // A job that prepareJob has read holds one of two kinds of work, so with training ruled out
    // std::get cannot throw.
    return costValue(evaluationCost(std::get<EvaluationWork>(job.work).settings));
}

std::int32_t jobStepLimit(const PreparedJob& job) {
    const auto* training = std::get_if<TrainingWork>(&job.work);
    // A negative maxIterations counts as no steps: -5 gives 0, while 200 stays 200.
    return training != nullptr && job.read == JobStatus::done
               ? std::max<std::int32_t>(0, training->settings.maxIterations)
               : 0;
}

JobStatus runJob(const BatchRun& batch, PreparedJob& job, JobEnvironment& environment,
                 const JobTurn& turn) {
    // The overlapped runner calls this on a std::thread, where an escaping exception would end the
    // whole program.
    try {
        if (job.resumable && skipIfDone(*batch.recording, job)) {
            return JobStatus::done;
        }
        return std::visit(
            [&](auto& work) { return work.run(job.jobFile, batch, environment, turn, job.facts); },
            job.work);
    } catch (const std::bad_alloc&) {
        reportArraysTooLarge(environment.console(), job.jobFile);
        return JobStatus::failed;
    }
}

JobStatus settleFiles(JobStatus status, OutputSink& outputs, TextWriter& console) {
    // Asked before anything is settled, so a stop overrides even a status of done. The caller gets
    // plain failed and has to ask stopRequested() again to tell a stop from a real failure, as
    // runAlone does.
    if (stopRequested()) {
        outputs.discard();
        return JobStatus::failed;
    }
    return outputs.settle(status, console);
}

JobStatus finishJob(const BatchRun& batch, PreparedJob& job) {
    // A skipped job did not run its work, so there is no result for finish to report on.
    if (job.facts.skippedFor) {
        reportSkipped(*batch.diagnostics, job.jobFile);
        return JobStatus::done;
    }
    return std::visit([&](auto& work) { return work.finish(job.jobFile, batch); }, job.work);
}

void tellSettled(const BatchRun& batch, const SettledJob& settled, Encoding console) {
    if (batch.recording != nullptr) {
        recordSettled(*batch.recording, settled, console);
    }
}

int reportStopped(TextWriter& diagnostics, const PreparedJob* job, bool logInPlace) {
    if (job == nullptr) {
        diagnostics.writeText(texts::stopBetweenJobs);
    } else {
        diagnostics.writeText(texts::stopOpen);
        diagnostics.writeName(job->jobFile);
        diagnostics.writeText(texts::stopFilesKept);
        // The overlapped runner passes true only for a job run alone; one held ahead of its turn
        // has its files in temporaries.
        if (logInPlace) {
            std::visit([&](const auto& work) { work.describeStop(diagnostics); }, job->work);
        }
    }
    diagnostics.endLine();
    return stoppedStatus();
}

}  // namespace tormil
