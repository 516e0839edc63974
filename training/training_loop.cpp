// The learning loop and its learning-status log.
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "job/job_messages.h"
#include "job/weights_file.h"
#include "text/number_format.h"
#include "training/error_measure.h"
#include "training/training_job.h"

namespace tormil {

double TrainingJob::meanError() {
    double sum = 0.0;
    for (std::int32_t s = 0; s < shape().dataCount; ++s) {
        sum = sum + presentSample(s);
    }
    return sum / static_cast<double>(shape().dataCount);
}

JobStatus TrainingJob::train(RandomGenerator& generator, JobEnvironment& environment,
                             const TrainingObservers& observers) {
    const std::string& statusFile = settings.statusFile;
    const std::int32_t maxIterations = settings.maxIterations;
    const std::int32_t dataCount = shape().dataCount;
    TextWriter log = environment.outputs().create(statusFile, OutputSink::Use::watched);
    if (log.failed()) {
        return environment.outputs().commit(log, statusFile, environment.console());
    }
    if (observers.onStart) {
        observers.onStart(statusFile, maxIterations);
    }
    // The fast measurement lays the teacher data out once for the whole job.
    // Should its memory not be had, the reference measurement gives the same
    // values, only more slowly.
    std::unique_ptr<ErrorMeasure> fast;
    if (environment.compute().engine == Engine::fast && maxIterations > 0) {
        WorkerPool& pool = environment.startThreads(forwardDemand(environment.compute(), shape()));
        try {
            fast = std::make_unique<ErrorMeasure>(*this, environment.compute().isa, pool);
        } catch (const std::bad_alloc&) {
        }
    }
    TrainingStop stop = TrainingStop::stepLimit;
    for (std::int32_t n = 0; n < maxIterations; ++n) {
        // The sample this step will learn from is the generator's next draw;
        // the fast measurement keeps its values, which presentSample would
        // only compute again with the same weights.
        RandomGenerator peek = generator;
        const std::int64_t next = dataCount > 0 ? peek.next() % dataCount : -1;
        const double e = fast ? fast->measure(*this, next) : meanError();
        // The step's line goes to the writer in one piece: the writer's checks
        // and appends are paid per piece, and on a small network a step
        // costs little more than its line.
        char line[kMaxIntText + 2 + kMaxRealText];
        std::size_t length = formatInt(n + 1, line);
        line[length++] = '\t';
        length += formatReal(e, line + length);
        line[length++] = '\n';
        log.writeText(std::string_view(line, length));
        if (log.failed()) {
            stop = TrainingStop::logFailed;
            break;
        }
        if (observers.onStep) {
            observers.onStep(n + 1, e);
        }
        if (environment.cancelled()) {
            stop = TrainingStop::cancelled;
            break;
        }
        // Stops below the cut-off, and also when the error or the cut-off is NaN.
        if (!(e >= settings.cutoffError)) {
            stop = TrainingStop::cutoff;
            break;
        }
        const std::int32_t s = generator.next() % dataCount;
        if (fast) {
            fast->presentKept(*this, s);
        } else {
            presentSample(s);
        }
        backPropagate();
    }
    if (observers.onFinish) {
        observers.onFinish(stop);
    }
    if (environment.outputs().commit(log, statusFile, environment.console()) ==
        JobStatus::failed) {
        return JobStatus::failed;
    }
    return stop == TrainingStop::cancelled ? JobStatus::failed : JobStatus::done;
}

JobStatus TrainingJob::writeWeights(JobEnvironment& environment) const {
    return environment.outputs().write(
        settings.weightsFile, [&](TextWriter& out) { writeWeightsFile(out, shape(), network.weights); },
        environment.console());
}

}  // namespace tormil
