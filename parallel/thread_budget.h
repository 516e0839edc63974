#pragma once

#include <cstdint>
#include <limits>

namespace tormil {

// The machine's processor count (at least 1).
int processorCount();

// What a piece of work asks of the processors.
struct ThreadDemand {
    // The threads the operator allows (--threads; 0: one per processor).
    int allowed = 0;
    // Jobs that run at the same time and share those threads equally.
    int sharedBy = 1;
    // The work, in units of the caller's choosing, and the least of them a
    // thread must get to be worth waking: below that, handing work out costs
    // more than it saves.
    std::int64_t work = 0;
    std::int64_t leastPerThread = 1;
    // The most threads the work can be split among (its indivisible pieces).
    std::int64_t pieces = std::numeric_limits<std::int64_t>::max();
};

// The number of threads to use for the work: at most this job's share of the
// allowed threads, at most one per piece and per leastPerThread units of
// work, and at least 1. Every thread count of the program is decided here.
int threadBudget(const ThreadDemand& demand);

}  // namespace tormil
