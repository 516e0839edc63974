#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tormil {

// The processors this process may use (at least 1): those of its CPU
// affinity mask (sched_getaffinity; on Windows the process affinity mask),
// as taskset or a cluster's task binding leaves them, and no more than a
// cgroup CPU quota grants (cpu.max, or cpu.cfs_quota_us over
// cpu.cfs_period_us, rounded up, the smallest along the cgroup's
// ancestors). Worked out once, when first asked: a process is not moved to
// other processors while it runs here.
int processorCount();

// The processors a cgroup v2 "cpu.max" line grants ("200000 100000": 2;
// "150000 100000": 2, rounded up), or none for "max" or a line it cannot
// read.
std::optional<int> quotaProcessors(std::string_view cpuMax);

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
