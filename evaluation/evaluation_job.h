#pragma once

#include <cstdint>
#include <string>

#include "evaluation/evaluation_settings.h"
#include "job/data_file.h"
#include "job/job_environment.h"
#include "job/job_status.h"
#include "numeric/data_array.h"
#include "numeric/network.h"

namespace tormil {

// One evaluation job: its settings, and from allocate() to release() the
// arrays it computes with. The steps are called in this order: allocate,
// readWeights, readInputs, evaluateAll, writeResults, release
// (runEvaluationJob calls them). A step that returns JobStatus::failed has
// written its message to the console; the job goes no further.
struct EvaluationJob {
    EvaluationSettings settings;
    Network network;      // shape and temperature from the settings
    DataArray inputData;  // dataCount x inputUnits, sample-major
    DataArray results;    // dataCount x outputUnits, sample-major

    explicit EvaluationJob(const EvaluationSettings& jobSettings);

    const NetworkShape& shape() const { return network.shape; }

    // The number of doubles the nine arrays hold together, saturating (counts
    // must not be negative).
    std::uint64_t arrayDoubles() const;

    // The bytes the job's arrays and its engine's working space take at
    // most (its threads' stacks and buffers too): what is reserved for it
    // before anything is allocated. The settings must have been checked.
    std::uint64_t engineBytes(const ComputeOptions& compute) const;

    // What the job takes of its environment's memory before it allocates:
    // engineBytes, or 0 for a job whose tally its allocation refuses anyway
    // (see jobArraysFit), which takes none.
    std::uint64_t memoryTaken(const ComputeOptions& compute) const;

    // Sizes the arrays; fails, naming the job file, when they cannot be had:
    // more than jobArraysFit allows, or refused by the system.
    JobStatus allocate(const std::string& jobFile, TextWriter& console);

    // The weights file, through one temporary shared by its four arrays.
    JobStatus readWeights(JobEnvironment& environment);

    // The input data file, through one temporary, on the environment's
    // threads.
    JobStatus readInputs(JobEnvironment& environment);
    // How the input data file's values are laid out and checked: a sample a
    // row of the shape's inputs.
    static DataLayout inputLayout(const NetworkShape& shape);

    // Runs every sample forward into results. The reference engine runs
    // evaluateSample in sample order; the fast one runs blocks of samples
    // through the lane kernels, spread over the environment's threads where
    // that pays, with the same results bit for bit.
    void evaluateAll(JobEnvironment& environment);
    void evaluateSample(std::int32_t s);

    // One line per sample, outputs separated by a tab, through the
    // environment's outputs. Fails when the file cannot be created or written
    // in full. The fast engine formats the lines on several threads where
    // there are many; the bytes are the same.
    JobStatus writeResults(JobEnvironment& environment) const;

    // Frees the arrays. releaseOnThreads hands their pages back on the
    // pool's threads first (see releasePagesOnThreads), where that pays.
    void release();
    void releaseOnThreads(WorkerPool& pool);
};

// Runs one evaluation job to its end: writes the model report, allocates,
// reads the weights file and the input data, evaluates every sample, writes
// the result file and releases. Failure messages go to the environment's
// console, warnings to its diagnostics.
JobStatus runEvaluationJob(const std::string& jobFile, const EvaluationSettings& settings,
                           JobEnvironment& environment);

}  // namespace tormil
