#include "app/batch.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/batch_runner.h"
#include "app/learning_curve.h"
#include "app/progress.h"
#include "evaluation/evaluation_job.h"
#include "job/file_identity.h"
#include "numeric/random_generator.h"
#include "training/training_job.h"

namespace tormil {
namespace {

// The files a job names whose settings could not be read: only its job file.
JobFiles unreadJobFiles(const std::string& jobFile) {
    return {{jobFile}, {}};
}

// One warning line for a learning curve that was not drawn: the log could
// not be read (or is no regular file), or the picture could not be written.
void warnCurveNotWritten(TextWriter& diagnostics, const std::string& statusFile,
                         const CurveFailure& failure) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeText(failure.file);
    if (failure.file == statusFile) {
        diagnostics.writeText(texts::fileNotOpened);
    } else {
        diagnostics.writeText(texts::notWritten);
        diagnostics.writeText(failure.reason);
        diagnostics.writeText(texts::reasonClose);
    }
    diagnostics.flush();
}

// Draws the learning curve of a training job that has ended well, beside its
// log. The picture never replaces a file of the job's own, as it would when
// the log's name with ".svg" is, say, the teacher input's.
void drawLearningCurve(const std::string& jobFile, const TrainingSettings& settings,
                       TextWriter& diagnostics) {
    const std::string picture = learningCurveFileName(settings.statusFile);
    const JobFiles files = trainingJobFiles(jobFile, settings);
    const std::vector<FileIdentity> own = {identifyFile(picture)};
    if (anySameFile(own, identifyFiles(files.reads)) ||
        anySameFile(own, identifyFiles(files.writes))) {
        warnCurveNotWritten(diagnostics, settings.statusFile,
                            CurveFailure{picture, std::strerror(EEXIST), false});
        return;
    }
    CurveFailure failure;
    if (!writeLearningCurve(settings.statusFile, jobFile, settings.cutoffError, failure)) {
        warnCurveNotWritten(diagnostics, settings.statusFile, failure);
    }
}

int runBatch(Console& console, const std::string& listFile, const JobKind& kind,
             const BatchOptions& options) {
    ComputeOptions compute = options.compute;
    compute.jobsAtOnce = options.jobs;
    JobList list = options.shardJobs ? JobList(*options.shardJobs) : JobList(listFile);
    return options.jobs <= 1 ? runSequentially(console, std::move(list), kind, compute)
                             : runOverlapped(console, std::move(list), kind, compute, options.jobs);
}

}  // namespace

int runTrainingBatch(Console& console, const BatchOptions& options) {
    TerminalProgress progress(console.err, options.columns);
    JobKind kind;
    kind.progressMore = &texts::trainingProgressMore;
    kind.progressLast = &texts::trainingProgressLast;
    kind.prepare = [&](const std::string& jobFile, TextWriter& out) {
        const auto settings = std::make_shared<TrainingSettings>();
        PreparedJob job;
        job.read = readTrainingSettings(jobFile, out, *settings);
        job.files = job.read == JobStatus::done ? trainingJobFiles(jobFile, *settings)
                                                : unreadJobFiles(jobFile);
        if (job.read == JobStatus::done && options.plot) {
            job.files.writes.push_back(learningCurveFileName(settings->statusFile));
        }
        job.run = [&, jobFile, settings](JobEnvironment& environment, const JobTurn& turn) {
            // Every job seeds its own generator before it draws from it, so
            // each job may have one of its own.
            RandomGenerator generator;
            TrainingObservers observers;
            // The progress line shows one job at a time.
            const bool showProgress = options.progress && turn.alone;
            if (showProgress) {
                progress.observe(observers, turn.number, turn.count);
            }
            const JobStatus status =
                runTrainingJob(jobFile, *settings, environment, generator, observers);
            if (showProgress) {
                progress.clear();
            }
            return status;
        };
        job.finished = [&, jobFile, settings] {
            if (options.plot) {
                drawLearningCurve(jobFile, *settings, console.err);
            }
        };
        return job;
    };
    return runBatch(console, options.listFile.empty() ? kTrainingList : options.listFile, kind,
                    options);
}

int runEvaluationBatch(Console& console, const BatchOptions& options) {
    JobKind kind;
    kind.progressMore = &texts::evaluationProgressMore;
    kind.progressLast = &texts::evaluationProgressLast;
    kind.prepare = [](const std::string& jobFile, TextWriter& out) {
        const auto settings = std::make_shared<EvaluationSettings>();
        PreparedJob job;
        job.read = readEvaluationSettings(jobFile, out, *settings);
        job.files = job.read == JobStatus::done ? evaluationJobFiles(jobFile, *settings)
                                                : unreadJobFiles(jobFile);
        job.run = [jobFile, settings](JobEnvironment& environment, const JobTurn&) {
            return runEvaluationJob(jobFile, *settings, environment);
        };
        job.finished = [] {};
        return job;
    };
    return runBatch(console, options.listFile.empty() ? kEvaluationList : options.listFile, kind,
                    options);
}

}  // namespace tormil
