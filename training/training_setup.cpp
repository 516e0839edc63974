// Allocation, initial weights, teacher data and release of a training job.
#include <algorithm>

#include "job/data_file.h"
#include "job/job_messages.h"
#include "job/memory_limit.h"
#include "training/training_job.h"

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

TrainingJob::TrainingJob(const TrainingSettings& jobSettings) : settings(jobSettings) {
    network.shape = settings.shape;
    network.temperature = settings.temperature;
}

std::uint64_t TrainingJob::arrayDoubles() const {
    const NetworkShape& s = shape();
    ArrayTally tally;
    tally.add(s.dataCount, s.inputUnits);   // teacherInputs
    tally.add(s.dataCount, s.outputUnits);  // teacherOutputs
    tally.add(s.inputUnits);                // activations
    tally.add(s.hiddenUnits);
    tally.add(s.outputUnits);
    for (int copy = 0; copy < 2; ++copy) {  // the weights and their increments
        tally.add(s.hiddenUnits, s.inputUnits);
        tally.add(s.outputUnits, s.hiddenUnits);
    }
    tally.add(s.hiddenUnits);  // biases
    tally.add(s.outputUnits);
    tally.add(s.outputUnits);  // outputError, outputDelta, hiddenDelta
    tally.add(s.outputUnits);
    tally.add(s.hiddenUnits);
    return tally.doubles();
}

JobStatus TrainingJob::allocate(const std::string& jobFile, TextWriter& console) {
    const NetworkShape& s = shape();
    const std::uint64_t samples = static_cast<std::uint64_t>(s.dataCount);
    return allocateJobArrays(
        arrayDoubles(),
        [&] {
            // Left unset: the teacher files fill them in full, or the job fails.
            teacherInputs.resize(samples * static_cast<std::uint64_t>(s.inputUnits));
            teacherOutputs.resize(samples * static_cast<std::uint64_t>(s.outputUnits));
            network.allocate();
            outputError.assign(static_cast<std::size_t>(s.outputUnits), 0.0);
            outputDelta.assign(static_cast<std::size_t>(s.outputUnits), 0.0);
            hiddenDelta.assign(static_cast<std::size_t>(s.hiddenUnits), 0.0);
        },
        [&] { release(); }, jobFile, console);
}

void TrainingJob::initWeights(RandomGenerator& generator) {
    WeightSet& w = network.weights;
    generator.seed(kInitialSeed);
    fill(w.inputHiddenWeights, generator);
    fill(w.hiddenBias, generator);
    fill(w.hiddenOutputWeights, generator);
    fill(w.outputBias, generator);
}

JobStatus TrainingJob::readTeacherFiles(JobEnvironment& environment) {
    // One set of threads reads both files and then measures every step:
    // starting threads costs about as much as reading a few hundred
    // kilobytes, a visible share of a short job. As many as the measurement
    // is worth, or where it is worth none, as many as the larger file is.
    const ComputeOptions& compute = environment.compute();
    const ThreadDemand measuring = forwardDemand(compute, shape());
    const bool measures = settings.maxIterations > 0 && threadBudget(measuring) > 1;
    WorkerPool& pool = environment.startThreads(
        measures ? measuring
                 : textDemand(compute, static_cast<std::int64_t>(
                                           std::max(teacherInputs.size(), teacherOutputs.size()))));
    // Teacher outputs outside (0, 1) are looked for too: the output units
    // are sigmoids, which never reach such a value, however long they learn.
    const struct {
        const std::string& name;
        DataArray& elements;
        DataLayout layout;
    } files[] = {
        {settings.teacherInputFile, teacherInputs, {shape().inputUnits, &texts::placeInput, false}},
        {settings.teacherOutputFile, teacherOutputs,
         {shape().outputUnits, &texts::placeOutput, true}}};
    for (const auto& file : files) {
        const DataFileRead read =
            readDataFile(file.name, file.elements.data(),
                         static_cast<std::int64_t>(file.elements.size()), pool, file.layout);
        if (checkDataFileRead(read, file.name, environment.console(),
                              environment.diagnostics()) == JobStatus::failed) {
            return JobStatus::failed;
        }
    }
    return JobStatus::done;
}

void TrainingJob::release() {
    teacherInputs = {};
    teacherOutputs = {};
    network.release();
    outputError = {};
    outputDelta = {};
    hiddenDelta = {};
}

}  // namespace tormil
