#include "training/training_job.h"

#include "training/construction_report.h"

namespace tormil {

JobStatus runTrainingJob(const std::string& jobFile, const TrainingSettings& settings,
                         JobEnvironment& environment, RandomGenerator& generator,
                         const TrainingObservers& observers) {
    JobStatus status = environment.outputs().write(
        settings.reportFile, [&](TextWriter& out) { writeConstructionReport(out, settings); },
        environment.console());
    TrainingJob job(settings);
    if (status == JobStatus::done) {
        status = job.allocate(jobFile, environment.console());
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

}  // namespace tormil
