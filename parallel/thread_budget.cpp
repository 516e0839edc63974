#include "parallel/thread_budget.h"

#include <algorithm>
#include <thread>

namespace tormil {

int processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int threadBudget(const ThreadDemand& demand) {
    const std::int64_t allowed = demand.allowed > 0 ? demand.allowed : processorCount();
    const std::int64_t share = std::max<std::int64_t>(1, allowed / std::max(1, demand.sharedBy));
    const std::int64_t byWork = demand.work / std::max<std::int64_t>(1, demand.leastPerThread);
    return static_cast<int>(std::max<std::int64_t>(1, std::min({share, byWork, demand.pieces})));
}

}  // namespace tormil
