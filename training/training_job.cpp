#include "training/training_job.h"

#include "job/memory_limit.h"
#include "training/construction_report.h"

namespace tormil {

JobStatus runTrainingJob(const std::string& jobFile, const TrainingSettings& settings,
                         JobEnvironment& environment, RandomGenerator& generator,
                         const TrainingObservers& observers) {
    JobStatus status = environment.outputs().write(
        settings.reportFile, [&](TextWriter& out) { writeConstructionReport(out, settings); },
        environment.console());
    TrainingJob job(settings);
    const std::uint64_t memory = job.memoryTaken(environment.compute());
    if (status == JobStatus::done && memory > 0) {
        status = environment.takeMemory(memory, jobFile);
    }
    if (status == JobStatus::done) {
        status = job.allocate(jobFile, environment.console(),
                              job.teacherLayout(environment.compute()));
    }
    if (status == JobStatus::done) {
        job.initWeights(generator);
        status = job.readTeacherFiles(environment);
    }
    if (status == JobStatus::done) {
        status = job.train(generator, environment, observers);
    }
    environment.stopThreads();
    if (status == JobStatus::done) {
        status = job.writeWeights(environment);
    }
    job.release();
    return status;
}

std::uint64_t TrainingJob::memoryTaken(const ComputeOptions& compute) const {
    // The memory is taken only for a job within the limits of its tally,
    // whose counts are small enough to be added up; any other is refused by
    // allocate, with the same message.
    return jobArraysFit(arrayDoubles()) ? engineBytes(compute) : 0;
}

}  // namespace tormil
