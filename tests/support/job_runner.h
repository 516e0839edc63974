#pragma once

// One job run from its job file as a batch runs it, for tests and fuzz
// targets that drive a job without a batch: its settings read, then the job,
// in an environment of its own whose files go straight to disk.

#include <string>

#include "evaluation/evaluation_job.h"
#include "job/compute_options.h"
#include "job/job_environment.h"
#include "job/output_sink.h"
#include "numeric/random_generator.h"
#include "text/text_writer.h"
#include "training/training_job.h"

namespace tormil::testing {

// Failure messages go to console, warnings to diagnostics. generator is the
// one the job draws from (every job reseeds it).
inline JobStatus trainFromFile(const std::string& jobFile, RandomGenerator& generator,
                               TextWriter& console, TextWriter& diagnostics,
                               const ComputeOptions& compute = {},
                               const TrainingObservers& observers = {}) {
    TrainingSettings settings;
    if (readTrainingSettings(jobFile, console, diagnostics, settings) == JobStatus::failed) {
        return JobStatus::failed;
    }
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(compute, console, diagnostics, disk, memory);
    const JobStatus status = runTrainingJob(jobFile, settings, environment, generator, observers);
    return disk.settle(status, console);
}

inline JobStatus evaluateFromFile(const std::string& jobFile, TextWriter& console,
                                  TextWriter& diagnostics, const ComputeOptions& compute = {}) {
    EvaluationSettings settings;
    if (readEvaluationSettings(jobFile, console, diagnostics, settings) == JobStatus::failed) {
        return JobStatus::failed;
    }
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(compute, console, diagnostics, disk, memory);
    const JobStatus status = runEvaluationJob(jobFile, settings, environment);
    return disk.settle(status, console);
}

}  // namespace tormil::testing
