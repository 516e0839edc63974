#pragma once

#include <atomic>
#include <memory>

#include "job/compute_options.h"
#include "job/job_status.h"
#include "job/memory_budget.h"
#include "job/output_sink.h"
#include "job/warning_policy.h"
#include "parallel/thread_budget.h"
#include "parallel/worker_pool.h"
#include "text/text_writer.h"

namespace tormil {

// Everything one job runs with besides its job file: how it computes, its
// threads, its share of the memory, where its messages and its output files
// go, and whether the batch has called it off. A batch makes one for every
// job; the job's steps take from it what each needs.
class JobEnvironment {
  public:
    // console gets the job's failure messages, diagnostics its warnings;
    // both, outputs, memory and cancel (when given) must outlive the
    // environment.
    JobEnvironment(const ComputeOptions& compute, TextWriter& console, TextWriter& diagnostics,
                   OutputSink& outputs, MemoryBudget& memory,
                   const std::atomic<bool>* cancel = nullptr);
    JobEnvironment(const JobEnvironment&) = delete;
    JobEnvironment& operator=(const JobEnvironment&) = delete;
    // Gives the memory it took back.
    ~JobEnvironment();

    const ComputeOptions& compute() const { return compute_; }
    TextWriter& console() const { return console_; }
    TextWriter& diagnostics() const { return diagnostics_; }
    OutputSink& outputs() const { return outputs_; }

    // What the job's warnings do to it (see job/warning_policy.h): nothing
    // until the batch sets it, before the job runs.
    WarningPolicy warnings() const { return warnings_; }
    void setWarnings(WarningPolicy policy) { warnings_ = policy; }

    // True once the batch has called the job off, or the program has been
    // asked to stop (see system/stop_request.h): the job then ends after its
    // current step, fails without a message, and its files are thrown away.
    bool cancelled() const;

    // Takes bytes of the batch's memory for the job, waiting while jobs that
    // run beside it hold what it needs. Fails, naming the job file, when
    // the job could not have them even alone, and without a message when
    // the job is called off while it waits. Once taken, they are given back
    // when the environment goes.
    JobStatus takeMemory(std::uint64_t bytes, const std::string& jobFile);

    // The job's threads. Until startThreads, and where threads cannot be
    // had, a pool of one part: the calling thread runs every task, with the
    // same results.
    WorkerPool& pool() { return *pool_; }

    // Starts threadBudget(demand) threads for the job, in place of those it
    // had; they live until the next call or stopThreads. Where the system
    // refuses a thread, the job runs on its calling thread alone.
    WorkerPool& startThreads(const ThreadDemand& demand);
    void stopThreads();

  private:
    ComputeOptions compute_;
    TextWriter& console_;
    TextWriter& diagnostics_;
    OutputSink& outputs_;
    WarningPolicy warnings_ = WarningPolicy::goOn;
    MemoryBudget& memory_;
    std::uint64_t memoryTaken_ = 0;
    const std::atomic<bool>* cancel_;
    std::unique_ptr<WorkerPool> pool_;
};

}  // namespace tormil
