/*
 * Binds a job's memory share and worker threads to one object and joins the two ways of calling
 * the job off into one test. What takeMemory obtains adds up until the destructor returns it.
 * startThreads and stopThreads may replace the pool, so a reference taken before either call must
 * not be used after it.
 */
#include "job/job_environment.h"

#include <exception>

#include "job/job_messages.h"
#include "system/stop_request.h"

namespace tormil {

JobEnvironment::JobEnvironment(const ComputeOptions& compute, TextWriter& console,
                               TextWriter& diagnostics, OutputSink& outputs, MemoryBudget& memory,
                               const std::atomic<bool>* cancel)
    : compute_(compute),
      console_(console),
      diagnostics_(diagnostics),
      outputs_(outputs),
      memory_(memory),
      cancel_(cancel),
      pool_(std::make_unique<WorkerPool>(1)) {}

JobEnvironment::~JobEnvironment() {
    // The pool goes first, so that waiting jobs are offered the memory only after it is destroyed.
    pool_.reset();
    memory_.giveBack(memoryTaken_);
}

bool JobEnvironment::cancelled() const {
    return (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) || stopRequested();
}

JobStatus JobEnvironment::takeMemory(std::uint64_t bytes, const std::string& jobFile) {
    switch (memory_.take(bytes, [this] { return cancelled(); })) {
        case MemoryBudget::Taken::yes:
            memoryTaken_ += bytes;
            return JobStatus::done;
        case MemoryBudget::Taken::tooLarge:
            reportArraysTooLarge(console_, jobFile);
            return JobStatus::failed;
        case MemoryBudget::Taken::stopped:
            // Called off while waiting: nothing was taken, so nothing is added for the destructor
            // to return.
            break;
    }
    return JobStatus::failed;
}

WorkerPool& JobEnvironment::startThreads(const ThreadDemand& demand) {
    const int parts = threadBudget(demand);
    if (parts == pool_->parts()) {
        return *pool_;
    }
    // Destroyed before its successor is made, so that the two pools never exist side by side.
    pool_.reset();
    try {
        pool_ = std::make_unique<WorkerPool>(parts);
    } catch (const std::exception&) {
        // No threads to be had, or no memory for them.
        pool_ = std::make_unique<WorkerPool>(1);
    }
    return *pool_;
}

void JobEnvironment::stopThreads() {
    if (pool_->parts() > 1) {
        pool_ = std::make_unique<WorkerPool>(1);
    }
}

}  // namespace tormil
