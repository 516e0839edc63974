#include "batch/batch.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <memory>
#include <utility>
#include <vector>

#include "batch/batch_record.h"
#include "batch/batch_runner.h"
#include "batch/job_summary.h"
#include "batch/progress.h"
#include "evaluation/evaluation_job.h"
#include "job/job_messages.h"
#include "numeric/random_generator.h"
#include "plot/learning_curve.h"
#include "shard/shard_run.h"
#include "system/file_identity.h"
#include "system/stop_signals.h"
#include "text/system_reason.h"
#include "training/training_job.h"

namespace tormil {
namespace {

// The files a job names whose settings could not be read: only its job file.
JobFiles unreadJobFiles(const std::string& jobFile) {
    return {{jobFile}, {}};
}

// One warning line for a learning curve that was not drawn: the log could
// not be read (or is no regular file), with the reason on a line of its own
// as for any file that cannot be opened, or the picture could not be written.
void warnCurveNotWritten(TextWriter& diagnostics, const std::string& statusFile,
                         const CurveFailure& failure) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(failure.file);
    if (failure.file == statusFile) {
        diagnostics.writeText(texts::fileNotOpened);
        explainNotOpened(diagnostics, failure.file, failure.error);
    } else {
        diagnostics.writeText(texts::notWritten);
        writeSystemReason(diagnostics, failure.error);
        diagnostics.writeText(texts::reasonClose);
    }
    diagnostics.flush();
}

// Draws the learning curve of a training job that has ended well, beside its
// log. The picture never replaces a file of the job's own, as it would when
// the log's name with ".svg" is, say, the teacher input's. Returns what the
// warning, if there was one, does to the job.
JobStatus drawLearningCurve(const std::string& jobFile, const TrainingSettings& settings,
                            TextWriter& diagnostics, WarningPolicy warnings) {
    const std::string picture = learningCurveFileName(settings.statusFile);
    const JobFiles files = trainingJobFiles(jobFile, settings);
    const std::vector<FileIdentity> own = {identifyFile(picture)};
    if (anySameFile(own, identifyFiles(files.reads)) ||
        anySameFile(own, identifyFiles(files.writes))) {
        warnCurveNotWritten(diagnostics, settings.statusFile,
                            CurveFailure{picture, kErrorBatchFile});
        return judgeWarnings(1, warnings, diagnostics);
    }
    CurveFailure failure;
    if (!writeLearningCurve(settings.statusFile, jobFile, settings.cutoffError, failure)) {
        warnCurveNotWritten(diagnostics, settings.statusFile, failure);
        return judgeWarnings(1, warnings, diagnostics);
    }
    return JobStatus::done;
}

// Seconds since start, for a job's summary.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The working directory, absolute, for the record.
std::string workingDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

int runBatch(Console& console, const std::string& listFile, const JobKind& kind,
             const BatchOptions& options, bool training) {
    // A shard's jobs were read from the list when it opened the plan; the
    // list file is still the batch's, which no job may write over.
    JobList list = options.shard ? JobList(options.shard->jobs, listFile) : JobList(listFile);
    if (list.problem() != JobList::Problem::none) {
        // A script asked for this list: running no job would hide the
        // mistake. At the menu the batch runs as it always has, with no job.
        reportListProblem(console.err, list, options.scripted);
        if (options.scripted) {
            return failBatch(console);
        }
    }
    BatchRecording recording;
    recording.record = options.record;
    recording.recordFile = options.recordFile;
    recording.resume = options.resume;
    recording.shard = options.shard;
    recording.training = training;
    recording.diagnostics = &console.err;
    if (options.record != nullptr || options.resume != nullptr) {
        recording.directory = workingDirectory();
    }
    // A shard's job runs only where the plan would not have joined it to a
    // job of another shard; a job that the record says is done may be
    // skipped. Both runners prepare each job once, in list order.
    JobKind checked = kind;
    checked.prepare = [&console, &kind, &recording, shard = options.shard,
                       prepared = std::int32_t{0}](
                          const std::string& jobFile, TextWriter& out, TextWriter& err) mutable {
        PreparedJob job = kind.prepare(jobFile, out, err);
        if (job.read == JobStatus::done && shard != nullptr) {
            JobFiles files = job.files;
            if (!job.curveFile.empty()) {
                files.writes.push_back(job.curveFile);
            }
            job.read = checkAgainstPlan(*shard, jobFile, files, out);
        }
        offerSkip(recording, job, prepared++, console.err);
        return job;
    };
    if (options.record != nullptr) {
        checked.settled = [&recording, encoding = console.out.encoding()](const SettledJob& job) {
            recordSettled(recording, job, encoding);
        };
    }
    const StopSignals stopSignals;
    ComputeOptions compute = options.compute;
    compute.jobsAtOnce = options.jobs;
    return options.jobs <= 1 ? runSequentially(console, list, checked, compute)
                             : runOverlapped(console, list, checked, compute, options.jobs);
}

}  // namespace

int runTrainingBatch(Console& console, const BatchOptions& options) {
    const std::string listFile = batchListFile(options.listFile, true);
    JobKind kind;
    kind.progressMore = &texts::trainingProgressMore;
    kind.progressLast = &texts::trainingProgressLast;
    kind.prepare = [&](const std::string& jobFile, TextWriter& out, TextWriter& err) {
        const auto settings = std::make_shared<TrainingSettings>();
        PreparedJob job;
        job.jobFile = jobFile;
        job.read = readTrainingSettings(jobFile, out, err, *settings, options.warnings);
        job.files = job.read == JobStatus::done ? trainingJobFiles(jobFile, *settings)
                                                : unreadJobFiles(jobFile);
        job.memory = [settings](const ComputeOptions& compute) {
            return TrainingJob(*settings).memoryTaken(compute);
        };

        if (job.read == JobStatus::done) {
            job.recorded = {{jobFile, settings->teacherInputFile, settings->teacherOutputFile},
                            {settings->weightsFile, settings->reportFile, settings->statusFile}};
            job.curveFile = learningCurveFileName(settings->statusFile);
            if (options.plot) {
                job.extraWrites.push_back(job.curveFile);
            }
        }
        // The steps logged, for a job that is stopped.
        const auto logged = std::make_shared<std::int32_t>(0);
        // Said once the job's files are on disk: a job that fails there has
        // no summary.
        const auto summary = std::make_shared<TrainingSummary>();
        job.describeStop = [logged, settings](TextWriter& diagnostics) {
            diagnostics.writeText(texts::stopLogOpen);
            diagnostics.writeName(settings->statusFile);
            diagnostics.writeText(texts::stopLogMiddle);
            diagnostics.writeInt(*logged);
            diagnostics.writeText(texts::stopLogClose);
        };
        job.run = [&, jobFile, settings, logged, summary, facts = job.facts](
                      JobEnvironment& environment, const JobTurn& turn) {
            environment.setWarnings(options.warnings);
            // Every job seeds its own generator before it draws from it, so
            // each job may have one of its own.
            RandomGenerator generator;
            const auto start = std::chrono::steady_clock::now();
            TrainingObservers observers;
            observers.onStep = [logged](std::int32_t step, double) { *logged = step; };
            summary->jobFile = jobFile;
            summarize(observers, *summary);
            // The progress line shows one job at a time.
            ProgressDisplay* const progress = turn.alone ? options.progress : nullptr;
            if (progress != nullptr) {
                progress->observe(observers, turn.number, turn.count, jobFile);
            }
            facts->started = true;
            facts->training = true;
            facts->samples = settings->shape.dataCount;
            const JobStatus status =
                runTrainingJob(jobFile, *settings, environment, generator, observers);
            if (progress != nullptr) {
                progress->clear();
            }
            facts->summary = *summary;
            facts->seconds = secondsSince(start);
            if (status == JobStatus::done) {
                summary->seconds = secondsSince(start);
                if (options.progress != nullptr) {
                    options.progress->jobDone(summary->seconds);
                }
            }
            return status;
        };
        job.finished = [&, jobFile, settings, summary] {
            writeTrainingSummary(console.err, *summary);
            return options.plot
                       ? drawLearningCurve(jobFile, *settings, console.err, options.warnings)
                       : JobStatus::done;
        };
        return job;
    };
    return runBatch(console, listFile, kind, options, true);
}

int runEvaluationBatch(Console& console, const BatchOptions& options) {
    const std::string listFile = batchListFile(options.listFile, false);
    if (options.plot) {
        console.err.writeText(texts::plotInEvaluation);
        console.err.endLine();
    }
    JobKind kind;
    kind.progressMore = &texts::evaluationProgressMore;
    kind.progressLast = &texts::evaluationProgressLast;
    kind.prepare = [&](const std::string& jobFile, TextWriter& out, TextWriter& err) {
        const auto settings = std::make_shared<EvaluationSettings>();
        PreparedJob job;
        job.jobFile = jobFile;
        job.read = readEvaluationSettings(jobFile, out, err, *settings, options.warnings);
        job.files = job.read == JobStatus::done ? evaluationJobFiles(jobFile, *settings)
                                                : unreadJobFiles(jobFile);
        job.memory = [settings](const ComputeOptions& compute) {
            return EvaluationJob(*settings).memoryTaken(compute);
        };

        // Said once the job's files are on disk: a job that fails there has
        // no summary.
        const auto seconds = std::make_shared<double>(0.0);
        if (job.read == JobStatus::done) {
            job.recorded = {{jobFile, settings->inputFile, settings->weightsFile},
                            {settings->resultFile, settings->reportFile}};
        }
        job.run = [&options, jobFile, settings, seconds, facts = job.facts](
                      JobEnvironment& environment, const JobTurn&) {
            environment.setWarnings(options.warnings);
            const auto start = std::chrono::steady_clock::now();
            facts->started = true;
            facts->samples = settings->shape.dataCount;
            const JobStatus status = runEvaluationJob(jobFile, *settings, environment);
            *seconds = secondsSince(start);
            facts->seconds = *seconds;
            return status;
        };
        job.finished = [&, jobFile, settings, seconds] {
            writeEvaluationSummary(console.err, jobFile, settings->shape.dataCount, *seconds);
            return JobStatus::done;
        };
        return job;
    };
    return runBatch(console, listFile, kind, options, false);
}

}  // namespace tormil
