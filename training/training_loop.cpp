// The learning loop and its learning-status log.
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "core/number_format.h"
#include "core/text_writer.h"
#include "core/weights_file.h"
#include "training/error_measure.h"
#include "training/training_network.h"

namespace tormil {

double TrainingNetwork::meanError() {
    double sum = 0.0;
    for (std::int32_t s = 0; s < dataCount; ++s) {
        sum = sum + presentSample(s);
    }
    return sum / static_cast<double>(dataCount);
}

JobStatus TrainingNetwork::train(RandomGenerator& generator, TextWriter& console,
                                 const TrainingOptions& options, WorkerPool* pool) {
    TextWriter log = createOutput(options.files, statusFile);
    if (log.failed()) {
        reportNotWritten(console, statusFile, log.failureReason());
        return JobStatus::failed;
    }
    if (options.onStart) {
        options.onStart(statusFile, maxIterations);
    }
    // The fast measurement lays the teacher data out once for the whole job.
    // Should its memory or its threads not be had, the reference measurement
    // gives the same values, only more slowly.
    std::unique_ptr<ErrorMeasure> fast;
    if (options.compute.engine == ComputeOptions::Engine::fast && maxIterations > 0) {
        try {
            fast = std::make_unique<ErrorMeasure>(*this, options.compute, pool);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error&) {
        }
    }
    bool cancelled = false;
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
        char line[16 + kMaxRealText];
        std::size_t length = formatInt(n + 1, line);
        line[length++] = '\t';
        length += formatReal(e, line + length);
        line[length++] = '\n';
        log.writeText(std::string_view(line, length));
        if (log.failed()) {
            break;
        }
        if (options.onStep) {
            options.onStep(n + 1, e);
        }
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        // Stops below the cut-off, and also when the error or the cut-off is NaN.
        if (!(e >= cutoffError)) {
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
    if (options.onFinish) {
        options.onFinish();
    }
    if (!log.close()) {
        reportNotWritten(console, statusFile, log.failureReason());
        return JobStatus::failed;
    }
    return cancelled ? JobStatus::failed : JobStatus::done;
}

JobStatus TrainingNetwork::writeWeights(TextWriter& console, OutputFiles* files) const {
    std::string reason;
    if (!writeWeightsFile(weightsFile, shape(), weights, reason, files)) {
        reportNotWritten(console, weightsFile, reason);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

}  // namespace tormil
