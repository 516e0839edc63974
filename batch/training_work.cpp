#include "batch/training_work.h"

#include <chrono>
#include <vector>

#include "batch/batch_runner.h"
#include "batch/data_scan.h"
#include "batch/prepared_job.h"
#include "batch/progress.h"
#include "job/data_file.h"
#include "job/job_messages.h"
#include "numeric/random_generator.h"
#include "plot/learning_curve.h"
#include "system/error_codes.h"
#include "system/file_identity.h"
#include "text/system_reason.h"
#include "training/training_job.h"

namespace tormil {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace

JobStatus TrainingWork::read(const std::string& jobFile, TextWriter& console,
                             TextWriter& diagnostics, WarningPolicy warnings) {
    return readTrainingSettings(jobFile, console, diagnostics, settings, warnings);
}

JobFiles TrainingWork::files(const std::string& jobFile, TrainingFileSet set) const {
    return trainingJobFiles(jobFile, settings, set);
}

std::uint64_t TrainingWork::memory(const ComputeOptions& compute) const {
    return TrainingJob(settings).memoryTaken(compute);
}

JobStatus TrainingWork::run(const std::string& jobFile, const BatchRun& batch,
                            JobEnvironment& environment, const JobTurn& turn, JobFacts& facts) {
    environment.setWarnings(batch.warnings);
    // Every job seeds its own generator before it draws from it, so each job
    // may have one of its own.
    RandomGenerator generator;
    const auto start = std::chrono::steady_clock::now();
    TrainingObservers observers;
    observers.onStep = [this, steps = turn.steps](std::int32_t step, double) {
        logged = step;
        if (steps != nullptr) {
            steps->store(step, std::memory_order_relaxed);
        }
    };
    summary.jobFile = jobFile;
    summarize(observers, summary);
    // The progress line shows one job at a time.
    ProgressDisplay* const progress = turn.alone ? batch.progress : nullptr;
    if (progress != nullptr) {
        progress->observe(observers, turn.number, turn.count, jobFile);
    }
    facts.started = true;
    facts.training = true;
    facts.samples = settings.shape.dataCount;
    const JobStatus status = runTrainingJob(jobFile, settings, environment, generator, observers);
    if (progress != nullptr) {
        progress->clear();
    }
    facts.summary = summary;
    facts.seconds = secondsSince(start);
    if (status == JobStatus::done) {
        summary.seconds = secondsSince(start);
        if (batch.progress != nullptr) {
            batch.progress->jobDone(summary.seconds);
        }
    }
    return status;
}

JobStatus TrainingWork::finish(const std::string& jobFile, const BatchRun& batch) {
    writeTrainingSummary(*batch.diagnostics, summary);
    return batch.plot ? drawLearningCurve(jobFile, settings, *batch.diagnostics, batch.warnings)
                      : JobStatus::done;
}

JobStatus TrainingWork::check(const std::string& jobFile, const BatchRun& batch, DataScan& scan,
                              std::uint64_t memoryTotal, TextWriter& messages) const {
    // As runTrainingJob: the report, the memory it takes, its arrays, the
    // teacher inputs and outputs, then the log and the weights.
    if (DataScan::output(settings.reportFile, messages) == JobStatus::failed) {
        return JobStatus::failed;
    }
    const TrainingJob job(settings);
    if (DataScan::arrays(jobFile, job.memoryTaken(batch.compute), job.arrayDoubles(), memoryTotal,
                         messages) == JobStatus::failed) {
        return JobStatus::failed;
    }
    const NetworkShape& shape = settings.shape;
    const std::int64_t samples = shape.dataCount;
    const struct {
        const std::string& name;
        std::int64_t width;
        DataLayout layout;
    } files[] = {
        {settings.teacherInputFile, shape.inputUnits, TeacherData::inputLayout(shape)},
        {settings.teacherOutputFile, shape.outputUnits, TeacherData::outputLayout(shape)},
    };
    for (const auto& f : files) {
        const std::optional<DataFileRead> read = scan.data(f.name, samples * f.width, f.layout);
        if (read && checkDataFileRead(*read, f.name, messages, messages, batch.warnings) ==
                        JobStatus::failed) {
            return JobStatus::failed;
        }
    }
    for (const std::string* name : {&settings.statusFile, &settings.weightsFile}) {
        if (DataScan::output(*name, messages) == JobStatus::failed) {
            return JobStatus::failed;
        }
    }
    return JobStatus::done;
}

void TrainingWork::describeStop(TextWriter& diagnostics) const {
    diagnostics.writeText(texts::stopLogOpen);
    diagnostics.writeName(settings.statusFile);
    diagnostics.writeText(texts::stopLogMiddle);
    diagnostics.writeInt(logged);
    diagnostics.writeText(texts::stopLogClose);
}

}  // namespace tormil
