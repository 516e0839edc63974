#include "job/compute_options.h"

#include "numeric/lane_network.h"

namespace tormil {
namespace {

// Work per thread below which a thread is not worth waking, in multiply-add
// equivalents (about 20 microseconds).
constexpr std::int64_t kForwardWorkPerThread = std::int64_t{1} << 16;
// An exponential costs about as much as this many lane multiply-adds.
constexpr std::int64_t kExponentialCost = 8;
// Numbers a thread must convert to pay for its part of a file (a
// millisecond's worth).
constexpr std::int64_t kValuesPerThread = std::int64_t{1} << 15;

int allowedThreads(const ComputeOptions& options) {
    return options.engine == Engine::fast ? options.threads : 1;
}

}  // namespace

std::int64_t forwardCost(const NetworkShape& shape) {
    return weightCount(shape) +
           kExponentialCost * (std::int64_t{shape.hiddenUnits} + shape.outputUnits);
}

ThreadDemand forwardDemand(const ComputeOptions& options, const NetworkShape& shape) {
    ThreadDemand demand;
    demand.allowed = allowedThreads(options);
    demand.sharedBy = options.jobsAtOnce;
    demand.work = std::int64_t{shape.dataCount} * forwardCost(shape);
    demand.leastPerThread = kForwardWorkPerThread;
    demand.pieces = blockCount(shape.dataCount);
    return demand;
}

ThreadDemand textDemand(const ComputeOptions& options, std::int64_t values) {
    ThreadDemand demand;
    demand.allowed = allowedThreads(options);
    demand.sharedBy = options.jobsAtOnce;
    demand.work = values;
    demand.leastPerThread = kValuesPerThread;
    return demand;
}

}  // namespace tormil
