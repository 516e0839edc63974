/*
 * Carries one evaluation job through a batch, either as a real run or as a dry check. The settings
 * that read fills are what files, memory, run and check work from, so read comes first. run leaves
 * its time in seconds, and finish puts that time in the summary. check looks at the job's files
 * and arrays without running it, and stops at the first failure.
 */
#include "batch/evaluation_work.h"

#include <chrono>

#include "batch/batch_runner.h"
#include "batch/data_scan.h"
#include "batch/job_summary.h"
#include "batch/prepared_job.h"
#include "evaluation/evaluation_job.h"

namespace tormil {

JobStatus EvaluationWork::read(const std::string& jobFile, TextWriter& console,
                               TextWriter& diagnostics, WarningPolicy warnings) {
    return readEvaluationSettings(jobFile, console, diagnostics, settings, warnings);
}

JobFiles EvaluationWork::files(const std::string& jobFile, EvaluationFileSet set) const {
    return evaluationJobFiles(jobFile, settings, set);
}

std::uint64_t EvaluationWork::memory(const ComputeOptions& compute) const {
    return EvaluationJob(settings).memoryTaken(compute);
}

JobStatus EvaluationWork::run(const std::string& jobFile, const BatchRun& batch,
                              JobEnvironment& environment, const JobTurn&, JobFacts& facts) {
    environment.setWarnings(batch.warnings);
    const auto start = std::chrono::steady_clock::now();
    // Set before the job runs, so that a job that fails part way still counts as started and its
    // record line carries its samples and seconds.
    facts.started = true;
    facts.samples = settings.shape.dataCount;
    const JobStatus status = runEvaluationJob(jobFile, settings, environment);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    facts.seconds = seconds;
    return status;
}

JobStatus EvaluationWork::finish(const std::string& jobFile, const BatchRun& batch) {
    writeEvaluationSummary(*batch.diagnostics, jobFile, settings.shape.dataCount, seconds);
    return JobStatus::done;
}

JobStatus EvaluationWork::check(const std::string& jobFile, const BatchRun& batch,
                                DataScan& scan, std::uint64_t memoryTotal,
                                TextWriter& messages) const {
    // As runEvaluationJob: the report, the memory it takes, its arrays, the
    // weights file and the input data, then the results.
    if (DataScan::output(settings.reportFile, messages) == JobStatus::failed) {
        return JobStatus::failed;
    }
    const EvaluationJob job(settings);
    if (DataScan::arrays(jobFile, job.memoryTaken(batch.compute), job.arrayDoubles(), memoryTotal,
                         messages) == JobStatus::failed) {
        return JobStatus::failed;
    }
    const NetworkShape& shape = settings.shape;
    // The scan gives none for a file it did not read, such as one that an earlier job writes; that
    // is no failure, and the check goes on to the next file.
    if (const std::optional<DataFileRead> read = scan.weights(settings.weightsFile, shape);
        read && checkDataFileRead(*read, settings.weightsFile, messages, messages,
                                  batch.warnings) == JobStatus::failed) {
        return JobStatus::failed;
    }
    // The product is made in 64 bits: 100000 samples of 30000 inputs are 3000000000 values, more
    // than a signed 32-bit integer holds.
    const std::int64_t values = std::int64_t{shape.dataCount} * shape.inputUnits;
    if (const std::optional<DataFileRead> read =
            scan.data(settings.inputFile, values, EvaluationJob::inputLayout(shape));
        read && checkDataFileRead(*read, settings.inputFile, messages, messages,
                                  batch.warnings) == JobStatus::failed) {
        return JobStatus::failed;
    }
    return DataScan::output(settings.resultFile, messages);
}

}  // namespace tormil
