#include "job/job_environment.h"

#include <exception>

namespace tormil {

JobEnvironment::JobEnvironment(const ComputeOptions& compute, TextWriter& console,
                               TextWriter& diagnostics, OutputSink& outputs,
                               const std::atomic<bool>* cancel)
    : compute_(compute),
      console_(console),
      diagnostics_(diagnostics),
      outputs_(outputs),
      cancel_(cancel),
      pool_(std::make_unique<WorkerPool>(1)) {}

WorkerPool& JobEnvironment::startThreads(const ThreadDemand& demand) {
    const int parts = threadBudget(demand);
    if (parts == pool_->parts()) {
        return *pool_;
    }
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
