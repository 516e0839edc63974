#include "core/compute_options.h"

#include <algorithm>

#include "core/worker_pool.h"

namespace tormil {
namespace {

// Work per thread below which a thread is not worth waking, in multiply-add
// equivalents (about 20 microseconds).
constexpr std::int64_t kMinimumWorkPerThread = std::int64_t{1} << 16;
// An exponential costs about as much as this many lane multiply-adds.
constexpr std::int64_t kExponentialCost = 8;

}  // namespace

std::int64_t forwardCost(const NetworkShape& shape) {
    return weightCount(shape) +
           kExponentialCost * (std::int64_t{shape.hiddenUnits} + shape.outputUnits);
}

int textThreads(const ComputeOptions& options, std::int64_t values) {
    // A file's numbers are converted once, on threads started for that file
    // alone, so each thread has to convert enough of them (a millisecond's
    // worth) to pay for its start, not merely for a wake-up.
    constexpr std::int64_t kValuesPerThread = std::int64_t{1} << 15;
    if (options.engine != ComputeOptions::Engine::fast) {
        return 1;
    }
    const std::int64_t limit = options.threads > 0 ? options.threads : processorCount();
    return static_cast<int>(std::max<std::int64_t>(1, std::min(limit, values / kValuesPerThread)));
}

int threadsWorthUsing(int requested, std::int64_t samples, std::int64_t unitCost) {
    const std::int64_t limit = requested > 0 ? requested : processorCount();
    const std::int64_t blocks = blockCount(samples);
    const std::int64_t byWork = samples * unitCost / kMinimumWorkPerThread;
    return static_cast<int>(std::max<std::int64_t>(1, std::min({limit, byWork, blocks})));
}

}  // namespace tormil
