#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compute_options.h"
#include "core/data_array.h"
#include "core/job_messages.h"
#include "core/network.h"
#include "core/output_files.h"
#include "core/text_writer.h"

namespace tormil {

// One evaluation job: its settings from the job file, and from allocate() to
// release() the arrays it computes with. The steps are called in this order:
// construct, allocate, readWeights, readInputs, evaluateAll, writeResults,
// release. A step that returns JobStatus::failed has written its message to
// the console; the job goes no further.
struct EvaluationNetwork {
    std::int32_t inputUnits = 0;
    std::int32_t dataCount = 0;
    std::int32_t outputUnits = 0;
    std::int32_t hiddenUnits = 0;
    double temperature = 0.0;
    DataArray inputData;  // dataCount x inputUnits, sample-major
    DataArray results;    // dataCount x outputUnits, sample-major
    Activations activations;        // input, hiddenOut, outputOut
    WeightSet weights;
    std::string inputFile;
    std::string resultFile;
    std::string weightsFile;
    std::string reportFile;

    NetworkShape shape() const { return {inputUnits, hiddenUnits, outputUnits, dataCount}; }

    // Reads the 9 settings of the job file and writes the model report.
    // Fails when the job file cannot be opened (the evaluation job's own
    // message, with its blank before "が"), when a setting yields no value,
    // when a count is negative (nothing is written then), or when the report
    // cannot be written.
    // Output files go to files when given (see OutputFiles), else straight to
    // disk; so for writeResults.
    JobStatus construct(const std::string& jobFile, TextWriter& console,
                        OutputFiles* files = nullptr);

    // construct without the report: the settings alone, with the same
    // failures except the report's.
    JobStatus readSettings(const std::string& jobFile, TextWriter& console);

    // The number of doubles the nine arrays hold together, saturating (counts
    // must not be negative).
    std::uint64_t arrayDoubles() const;

    // Sizes the nine arrays; fails, naming the job file, when they cannot be
    // had: more than jobArraysFit allows, or refused by the system.
    JobStatus allocate(const std::string& jobFile, TextWriter& console);

    // The weights file, through one temporary shared by its four arrays.
    JobStatus readWeights(TextWriter& console, TextWriter& diagnostics);

    // The input data file, through one temporary. The fast engine converts
    // long runs of numbers on several threads.
    JobStatus readInputs(TextWriter& console, TextWriter& diagnostics,
                         const ComputeOptions& options = {});

    // Runs every sample forward into results. The reference engine runs
    // evaluateSample in sample order; the fast one runs blocks of samples
    // through the lane kernels, spread over threads where that pays, with the
    // same results bit for bit.
    void evaluateAll(const ComputeOptions& options = {});
    void evaluateSample(std::int32_t s);

    // One line per sample, outputs separated by a tab. Fails when the file
    // cannot be created or written in full.
    // The fast engine formats the lines on several threads where there are
    // many; the bytes are the same.
    JobStatus writeResults(TextWriter& console, OutputFiles* files = nullptr,
                           const ComputeOptions& options = {}) const;

    void release();
};

}  // namespace tormil
