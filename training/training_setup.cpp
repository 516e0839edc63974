// Allocation, initial weights, teacher data and release of a training job.
#include <new>

#include "core/data_file.h"
#include "core/memory_limit.h"
#include "training/training_network.h"

namespace tormil {
namespace {

constexpr std::uint32_t kInitialSeed = 972983075u;

void fill(std::vector<double>& values, RandomGenerator& generator) {
    for (double& v : values) {
        const std::int32_t r = generator.next();
        v = static_cast<double>(r % 32767) / 32767.0 - 0.5;
    }
}

}  // namespace

std::uint64_t TrainingNetwork::arrayDoubles() const {
    ArrayTally tally;
    tally.add(dataCount, inputUnits);   // teacherInputs
    tally.add(dataCount, outputUnits);  // teacherOutputs
    tally.add(inputUnits);              // activations
    tally.add(hiddenUnits);
    tally.add(outputUnits);
    for (int copy = 0; copy < 2; ++copy) {  // the weights and their increments
        tally.add(hiddenUnits, inputUnits);
        tally.add(outputUnits, hiddenUnits);
    }
    tally.add(hiddenUnits);  // biases
    tally.add(outputUnits);
    tally.add(outputUnits);  // outputError, outputDelta, hiddenDelta
    tally.add(outputUnits);
    tally.add(hiddenUnits);
    return tally.doubles();
}

JobStatus TrainingNetwork::allocate(const std::string& jobFile, TextWriter& console) {
    const NetworkShape s = shape();
    const std::uint64_t samples = static_cast<std::uint64_t>(dataCount);
    if (!jobArraysFit(arrayDoubles())) {
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    try {
        // Left unset: the teacher files fill them in full, or the job fails.
        teacherInputs.resize(samples * static_cast<std::uint64_t>(inputUnits));
        teacherOutputs.resize(samples * static_cast<std::uint64_t>(outputUnits));
        activations.allocate(s);
        weights.allocate(s);
        inputHiddenIncrements.assign(static_cast<std::size_t>(inputHiddenCount(s)), 0.0);
        hiddenOutputIncrements.assign(static_cast<std::size_t>(hiddenOutputCount(s)), 0.0);
        outputError.assign(static_cast<std::size_t>(outputUnits), 0.0);
        outputDelta.assign(static_cast<std::size_t>(outputUnits), 0.0);
        hiddenDelta.assign(static_cast<std::size_t>(hiddenUnits), 0.0);
    } catch (const std::bad_alloc&) {
        release();
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

void TrainingNetwork::initWeights(RandomGenerator& generator) {
    generator.seed(kInitialSeed);
    fill(weights.inputHiddenWeights, generator);
    fill(weights.hiddenBias, generator);
    fill(weights.hiddenOutputWeights, generator);
    fill(weights.outputBias, generator);
}

namespace {

DataFileRead readTeacherFile(const std::string& name, DataArray& elements,
                             const ComputeOptions& options, WorkerPool* pool) {
    const std::int64_t count = static_cast<std::int64_t>(elements.size());
    if (pool != nullptr && options.engine == ComputeOptions::Engine::fast) {
        return readDataFile(name, elements.data(), count, *pool);
    }
    return readDataFile(name, elements.data(), count, textThreads(options, count));
}

}  // namespace

JobStatus TrainingNetwork::readTeacherInputs(TextWriter& console, TextWriter& diagnostics,
                                             const ComputeOptions& options, WorkerPool* pool) {
    const DataFileRead read = readTeacherFile(teacherInputFile, teacherInputs, options, pool);
    return checkDataFileRead(read, teacherInputFile, console, diagnostics);
}

JobStatus TrainingNetwork::readTeacherOutputs(TextWriter& console, TextWriter& diagnostics,
                                              const ComputeOptions& options, WorkerPool* pool) {
    const DataFileRead read = readTeacherFile(teacherOutputFile, teacherOutputs, options, pool);
    return checkDataFileRead(read, teacherOutputFile, console, diagnostics);
}

void TrainingNetwork::release() {
    teacherInputs = {};
    teacherOutputs = {};
    activations.release();
    weights.release();
    inputHiddenIncrements = {};
    hiddenOutputIncrements = {};
    outputError = {};
    outputDelta = {};
    hiddenDelta = {};
}

}  // namespace tormil
