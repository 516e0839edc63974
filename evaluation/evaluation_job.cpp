#include "evaluation/evaluation_job.h"

#include "evaluation/model_report.h"
#include "job/memory_limit.h"

namespace tormil {

JobStatus runEvaluationJob(const std::string& jobFile, const EvaluationSettings& settings,
                           JobEnvironment& environment) {
    JobStatus status = environment.outputs().write(
        settings.reportFile, [&](TextWriter& out) { writeModelReport(out, settings); },
        environment.console());
    EvaluationJob job(settings);
    const std::uint64_t memory = job.memoryTaken(environment.compute());
    if (status == JobStatus::done && memory > 0) {
        status = environment.takeMemory(memory, jobFile);
    }
    if (status == JobStatus::done) {
        status = job.allocate(jobFile, environment.console());
    }
    if (status == JobStatus::done) {
        status = job.readWeights(environment);
    }
    if (status == JobStatus::done) {
        status = job.readInputs(environment);
    }
    // A job called off ends between its phases, without a message.
    if (status == JobStatus::done && !environment.cancelled()) {
        job.evaluateAll(environment);
        status = environment.cancelled() ? JobStatus::failed : job.writeResults(environment);
    } else {
        status = JobStatus::failed;
    }
    // The threads the job has last are still there to hand its arrays' pages
    // back.
    job.releaseOnThreads(environment.pool());
    environment.stopThreads();
    return status;
}

std::uint64_t EvaluationJob::memoryTaken(const ComputeOptions& compute) const {
    return jobArraysFit(arrayDoubles()) ? engineBytes(compute) : 0;
}

}  // namespace tormil
