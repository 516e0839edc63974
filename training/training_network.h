#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/data_array.h"
#include "core/job_messages.h"
#include "core/network.h"
#include "core/output_files.h"
#include "core/random_generator.h"
#include "core/text_writer.h"
#include "training/training_options.h"

namespace tormil {

class WorkerPool;

// One training job: its settings from the job file, and from allocate() to
// release() the arrays it trains. The steps are called in this order:
// construct, allocate, initWeights, readTeacherInputs, readTeacherOutputs,
// train, writeWeights, release. A step that returns JobStatus::failed has
// written its message to the console; the job goes no further.
struct TrainingNetwork {
    std::int32_t inputUnits = 0;
    std::int32_t dataCount = 0;
    std::int32_t outputUnits = 0;
    std::int32_t hiddenUnits = 0;
    double temperature = 0.0;
    double stabilization1 = 0.0;         // scale of weight increments
    double stabilization2 = 0.0;         // scale of bias increments
    DataArray teacherInputs;   // dataCount x inputUnits, sample-major
    DataArray teacherOutputs;  // dataCount x outputUnits, sample-major
    Activations activations;             // input, hiddenOut, outputOut
    WeightSet weights;
    std::vector<double> inputHiddenIncrements;   // as inputHiddenWeights
    std::vector<double> hiddenOutputIncrements;  // as hiddenOutputWeights
    std::vector<double> outputError;             // teacher output minus network output
    std::vector<double> outputDelta;
    std::vector<double> hiddenDelta;
    double learningRate1 = 0.0;  // hidden-to-output increments
    double learningRate2 = 0.0;  // input-to-hidden increments
    std::string teacherInputFile;
    std::string teacherOutputFile;
    std::string weightsFile;
    std::string statusFile;
    std::string reportFile;
    std::int32_t maxIterations = 0;
    double cutoffError = 0.0;

    NetworkShape shape() const { return {inputUnits, hiddenUnits, outputUnits, dataCount}; }

    // Reads the 16 settings of the job file and writes the construction
    // report. Fails when the job file cannot be opened (the training job's
    // own message), when a setting yields no value, when a count other than
    // the step limit is negative (nothing is written then), or when the report
    // cannot be written. Output files go to files when given (see
    // OutputFiles), else straight to disk; so for train and writeWeights.
    JobStatus construct(const std::string& jobFile, TextWriter& console,
                        OutputFiles* files = nullptr);

    // construct without the report: the settings alone, with the same
    // failures except the report's.
    JobStatus readSettings(const std::string& jobFile, TextWriter& console);

    // The number of doubles the fourteen arrays hold together, saturating
    // (counts must not be negative).
    std::uint64_t arrayDoubles() const;

    // Sizes the fourteen arrays. Fails, naming the job file, when they cannot
    // be had: more than jobArraysFit allows, or refused by the system.
    JobStatus allocate(const std::string& jobFile, TextWriter& console);

    // Seeds the generator with 972983075 and draws every weight and bias, in
    // the order inputHiddenWeights, hiddenBias, hiddenOutputWeights,
    // outputBias, as (next() mod 32767) / 32767 - 0.5.
    void initWeights(RandomGenerator& generator);

    // Fill the teacher matrices through one temporary per file. A file that
    // cannot be opened or yields no value fails the job; a short one warns on
    // diagnostics and repeats its last value.
    // The fast engine converts long runs of numbers on several threads: those
    // of pool when given, else threads started for the file.
    JobStatus readTeacherInputs(TextWriter& console, TextWriter& diagnostics,
                                const ComputeOptions& options = {}, WorkerPool* pool = nullptr);
    JobStatus readTeacherOutputs(TextWriter& console, TextWriter& diagnostics,
                                 const ComputeOptions& options = {}, WorkerPool* pool = nullptr);

    // Runs sample s forward, sets outputError and returns half the sum of the
    // squared output errors.
    double presentSample(std::int32_t s);

    // Changes every weight and bias once from the state the latest
    // presentSample left.
    void backPropagate();

    // The mean over all samples of presentSample, added in sample order and
    // divided by dataCount (0/0 for no sample).
    double meanError();

    // The learning loop, writing the learning-status log. Fails when the log
    // cannot be created or written in full. The fast measurement uses pool
    // when given and of the size it is worth (see ErrorMeasure).
    JobStatus train(RandomGenerator& generator, TextWriter& console,
                    const TrainingOptions& options = {}, WorkerPool* pool = nullptr);

    // Writes the weights file. Fails when it cannot be created or written.
    JobStatus writeWeights(TextWriter& console, OutputFiles* files = nullptr) const;

    void release();
};

}  // namespace tormil
