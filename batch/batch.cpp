#include "batch/batch.h"

#include <filesystem>
#include <system_error>

#include "batch/batch_check.h"
#include "batch/batch_record.h"
#include "batch/batch_runner.h"
#include "shard/shard_run.h"
#include "system/stop_signals.h"
#include "text/texts.h"

namespace tormil {
namespace {

// The working directory, absolute, for the record.
std::string workingDirectory() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

int runBatch(Console& console, const BatchOptions& options, bool training) {
    const std::string listFile = batchListFile(options.listFile, training);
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
    BatchRun batch;
    batch.training = training;
    batch.progressMore = training ? &texts::trainingProgressMore : &texts::evaluationProgressMore;
    batch.progressLast = training ? &texts::trainingProgressLast : &texts::evaluationProgressLast;
    batch.compute = options.compute;
    batch.warnings = options.warnings;
    batch.plot = training && options.plot;
    batch.progress = options.progress;
    batch.diagnostics = &console.err;
    batch.shard = options.shard;
    batch.keepGoing = options.keepGoing;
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
    if (options.check) {
        return checkJobs(console, list, batch, recording);
    }
    if (options.record != nullptr) {
        batch.recording = &recording;
    }
    const StopSignals stopSignals;
    return batch.compute.jobsAtOnce <= 1 ? runSequentially(console, list, batch)
                                         : runOverlapped(console, list, batch);
}

}  // namespace

int runTrainingBatch(Console& console, const BatchOptions& options) {
    return runBatch(console, options, true);
}

int runEvaluationBatch(Console& console, const BatchOptions& options) {
    if (options.plot) {
        console.err.writeText(texts::plotInEvaluation);
        console.err.endLine();
    }
    return runBatch(console, options, false);
}

}  // namespace tormil
