#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/job_environment.h"
#include "job/job_status.h"
#include "numeric/data_array.h"
#include "numeric/network.h"
#include "numeric/random_generator.h"
#include "training/teacher_data.h"
#include "training/training_observers.h"
#include "training/training_settings.h"
#include "training/update_kernel.h"

namespace tormil {

// One training job: its settings, and from allocate() to release() the
// arrays it trains. The steps are called in this order: allocate,
// initWeights, readTeacherFiles, train, writeWeights, release (runTrainingJob
// calls them). A step that returns JobStatus::failed has written its message
// to the console; the job goes no further.
struct TrainingJob {
    TrainingSettings settings;
    Network network;      // shape and temperature from the settings
    TeacherData teacher;  // in the layout its engine reads (teacherLayout)
    std::vector<double> inputRow;     // one sample's inputs, where the teacher data are in blocks
    std::vector<double> outputError;  // teacher output minus network output
    std::vector<double> outputDelta;
    std::vector<double> hiddenDelta;

    explicit TrainingJob(const TrainingSettings& jobSettings);

    const NetworkShape& shape() const { return network.shape; }

    // The number of doubles a training job's arrays hold together,
    // saturating (counts must not be negative). It decides whether a job is
    // too large, and counts the fourteen arrays that such a job has always
    // been measured by, among them a copy of each weight array for its
    // increments, which are now applied as they are formed and kept nowhere.
    std::uint64_t arrayDoubles() const;

    // The layout of the teacher data for the engine: blocks where the fast
    // engine measures, samples otherwise.
    TeacherData::Layout teacherLayout(const ComputeOptions& compute) const;

    // The bytes the job's arrays and its engine's working space take at
    // most (its threads' stacks and buffers too): what is reserved for it
    // before anything is allocated. The settings must have been checked
    // (no count negative).
    std::uint64_t engineBytes(const ComputeOptions& compute) const;

    // What the job takes of its environment's memory before it allocates:
    // engineBytes, or 0 for a job whose tally its allocation refuses anyway
    // (see jobArraysFit), which takes none.
    std::uint64_t memoryTaken(const ComputeOptions& compute) const;

    // Sizes the arrays, the teacher data in the given layout. Fails, naming
    // the job file, when they cannot be had: more than jobArraysFit allows,
    // or refused by the system.
    JobStatus allocate(const std::string& jobFile, TextWriter& console,
                       TeacherData::Layout layout = TeacherData::Layout::samples);

    // Seeds the generator with 972983075 and draws every weight and bias, in
    // the order inputHiddenWeights, hiddenBias, hiddenOutputWeights,
    // outputBias, as (next() mod 32767) / 32767 - 0.5.
    void initWeights(RandomGenerator& generator);

    // Fills the teacher matrices through one temporary per file, on the
    // environment's threads. A file that cannot be opened or yields no value
    // fails the job; a short one warns on diagnostics and repeats its last
    // value.
    JobStatus readTeacherFiles(JobEnvironment& environment);

    // Runs sample s forward, sets outputError and returns half the sum of the
    // squared output errors.
    double presentSample(std::int32_t s);

    // Changes every weight and bias once from the state the latest
    // presentSample left.
    void backPropagate();

    // The arrays and settings that backPropagate's update works on.
    UpdateArrays updateArrays();

    // The mean over all samples of presentSample, added in sample order and
    // divided by dataCount (0/0 for no sample).
    double meanError();

    // The learning loop, writing the learning-status log through the
    // environment's outputs. Fails when the log cannot be created or written
    // in full, or when the batch calls the job off (without a message). The
    // fast engine measures on the environment's threads.
    JobStatus train(RandomGenerator& generator, JobEnvironment& environment,
                    const TrainingObservers& observers = {});

    // Writes the weights file. Fails when it cannot be created or written.
    JobStatus writeWeights(JobEnvironment& environment) const;

    void release();
};

// Runs one training job to its end: writes the construction report,
// allocates, draws the initial weights, reads the teacher files, trains
// (writing the learning-status log), writes the weights file and releases.
// Failure messages go to the environment's console, warnings to its
// diagnostics.
JobStatus runTrainingJob(const std::string& jobFile, const TrainingSettings& settings,
                         JobEnvironment& environment, RandomGenerator& generator,
                         const TrainingObservers& observers = {});

}  // namespace tormil
