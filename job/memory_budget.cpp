/*
 * Shares one total of memory among jobs and measures what the process can still get. take waits
 * for room, tryTake answers at once, and what either grants must come back through giveBack, which
 * wakes the waiters. The mutex guards taken_; a total_ of 0 means no limit, and then nothing is
 * counted either way.
 */
#include "job/memory_budget.h"

#include <chrono>
#include <cstdio>

#include "job/memory_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tormil {

MemoryBudget::Taken MemoryBudget::take(std::uint64_t bytes, const std::function<bool()>& stop) {
    if (total_ == 0) {
        return Taken::yes;
    }
    // Must precede the wait, since no amount given back could ever make room for this.
    if (bytes > total_) {
        return Taken::tooLarge;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (taken_ + bytes > total_) {
        // Runs with the mutex held, so stop must not call into this budget.
        if (stop && stop()) {
            return Taken::stopped;
        }
        // A change in what stop answers notifies nobody here; the 50 ms limit gets it asked again.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    taken_ += bytes;
    return Taken::yes;
}

bool MemoryBudget::tryTake(std::uint64_t bytes) {
    if (total_ == 0) {
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > total_ || taken_ + bytes > total_) {
        return false;
    }
    taken_ += bytes;
    return true;
}

void MemoryBudget::giveBack(std::uint64_t bytes) {
    if (total_ == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken_ = bytes > taken_ ? 0 : taken_ - bytes;
    }
    changed_.notify_all();
}

std::uint64_t availableMemoryBytes() {
    std::uint64_t bytes = physicalMemoryBytes();
#ifndef _WIN32
    std::uint64_t mapped = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) == 1) {
            mapped = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        }
        std::fclose(statm);
    }
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
            // A used-up limit leaves 1, as 0 stands for an unknown amount below: a cap of 4 GiB
            // with 1 GiB mapped leaves 3 GiB, with 5 GiB mapped 1 byte.
            const std::uint64_t left = cap > mapped ? cap - mapped : 1;
            if (bytes == 0 || left < bytes) {
                bytes = left;
            }
        }
    }
#endif
    const std::uint64_t group = controlGroupMemoryLeft();
    if (group > 0 && (bytes == 0 || group < bytes)) {
        bytes = group;
    }
    return bytes;
}

}  // namespace tormil
