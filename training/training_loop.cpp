// The learning loop and its learning-status log.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "job/job_messages.h"
#include "job/weights_file.h"
#include "text/number_format.h"
#include "training/error_measure.h"
#include "training/tiny_steps.h"
#include "training/training_job.h"

namespace tormil {
namespace {

// The learning loop for a job whose steps run in batches (TinySteps): each
// batch's lines are written, and its steps reported, one step at a time
// afterwards, with every check of the loop's own steps. Where the log fails,
// or the job is called off, at a step short of the batch's end, the job ends
// there as the step-by-step loop would: the generator is put back to where
// that step left it (the weights moved on further, but a job that ends so
// fails, and its weights are not written).
TrainingStop trainInBatches(TinySteps& tiny, std::int32_t maxIterations,
                            RandomGenerator& generator, JobEnvironment& environment,
                            TextWriter& log, const TrainingObservers& observers) {
    std::int32_t done = 0;
    while (done < maxIterations) {
        const RandomGenerator atStart = generator;
        const TinySteps::Batch batch = tiny.run(
            done, std::min(TinySteps::kBatch, maxIterations - done), generator, environment);
        for (std::int32_t i = 0; i < batch.steps; ++i) {
            const auto endHere = [&](TrainingStop stop) {
                // Steps 0 to i - 1 of the batch drew a sample each; step i none.
                generator = atStart;
                for (std::int32_t j = 0; j < i; ++j) {
                    generator.next();
                }
                return stop;
            };
            log.writeText(tiny.line(i));
            if (log.failed()) {
                return endHere(TrainingStop::logFailed);
            }
            if (observers.onStep) {
                observers.onStep(done + i + 1, tiny.error(i));
            }
            if (environment.cancelled()) {
                return endHere(TrainingStop::cancelled);
            }
        }
        done += batch.steps;
        if (batch.end == TinySteps::End::cutoff) {
            return TrainingStop::cutoff;
        }
    }
    return TrainingStop::stepLimit;
}

}  // namespace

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
    std::unique_ptr<TinySteps> tiny;
    if (fast && TinySteps::suits(*this, environment.pool().parts())) {
        try {
            tiny = std::make_unique<TinySteps>(*this, environment.compute().isa);
        } catch (const std::bad_alloc&) {
        }
    }
    if (tiny) {
        stop = trainInBatches(*tiny, maxIterations, generator, environment, log, observers);
    }
    for (std::int32_t n = 0; !tiny && n < maxIterations; ++n) {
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
