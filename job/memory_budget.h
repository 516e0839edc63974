#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tormil {

// The memory that the jobs of a batch may hold at once. Each job takes what
// its engine will really allocate (its arrays, its working space, its
// threads' stacks) before it allocates anything, and gives it back when it
// ends, so that jobs run at the same time under --jobs add up.
//
// A job that would fit alone waits until the jobs that run beside it have
// given enough back, so that it ends as it would have in a one-by-one run;
// only a job that cannot fit even alone is refused. The jobs that hold
// memory are running and give it back when they end, so a job never waits
// for one that waits itself.
class MemoryBudget {
  public:
    enum class Taken { yes, tooLarge, stopped };

    // bytes: the whole; 0 means no limit.
    explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Takes bytes: at once where they are free, after waiting where others
    // hold them; tooLarge, at once, when bytes is more than the whole;
    // stopped when stop() becomes true while waiting (it is asked every few
    // tens of milliseconds).
    Taken take(std::uint64_t bytes, const std::function<bool()>& stop);
    // Takes bytes only where they are free now: false, with nothing taken,
    // otherwise. For what must not wait (a thread about to be started).
    bool tryTake(std::uint64_t bytes);
    void giveBack(std::uint64_t bytes);

    std::uint64_t total() const { return total_; }

  private:
    const std::uint64_t total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t taken_ = 0;
};

// What this process may allocate in all: the machine's physical memory, or
// less where the process's limit on its address space or its data
// (RLIMIT_AS, RLIMIT_DATA) is lower, less what the process has already
// mapped (its code, libraries and buffers), or where its control group
// leaves less (see controlGroupMemoryLeft). 0 when nothing is known.
std::uint64_t availableMemoryBytes();

}  // namespace tormil
