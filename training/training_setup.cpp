// Allocation, initial weights, teacher data and release of a training job.
#include <algorithm>

#include "job/data_file.h"
#include "job/job_messages.h"
#include "job/memory_limit.h"
#include "training/error_measure.h"
#include "training/tiny_steps.h"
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
    tally.add(s.dataCount, s.inputUnits);   // teacher inputs
    tally.add(s.dataCount, s.outputUnits);  // teacher outputs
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

TeacherData::Layout TrainingJob::teacherLayout(const ComputeOptions& compute) const {
    return compute.engine == Engine::fast && settings.maxIterations > 0
               ? TeacherData::Layout::blocks
               : TeacherData::Layout::samples;
}

std::uint64_t TrainingJob::engineBytes(const ComputeOptions& compute) const {
    const NetworkShape& s = shape();
    const TeacherData::Layout layout = teacherLayout(compute);
    const std::int64_t largerFile = std::int64_t{s.dataCount} * std::max(s.inputUnits, s.outputUnits);
    const int measuring = threadBudget(forwardDemand(compute, s));
    const int threads = std::max(measuring, threadBudget(textDemand(compute, largerFile)));
    // The arrays that the tally counts, but for the teacher data, whose
    // layout decides their size, and the increments, which are not kept.
    const std::uint64_t units = static_cast<std::uint64_t>(s.inputUnits) +
                                static_cast<std::uint64_t>(s.hiddenUnits) +
                                static_cast<std::uint64_t>(s.outputUnits);
    std::uint64_t bytes = (static_cast<std::uint64_t>(weightCount(s)) + 3 * units) * sizeof(double);
    bytes += TeacherData::bytes(s, layout) + TeacherData::readingBytes(s, layout);
    if (layout == TeacherData::Layout::blocks) {
        bytes += ErrorMeasure::bytes(s, measuring);
        if (measuring == 1 && s.dataCount <= kBlockLanes) {
            bytes += TinySteps::bytes(s);
        }
    }
    return bytes + jobOverheadBytes(threads);
}

JobStatus TrainingJob::allocate(const std::string& jobFile, TextWriter& console,
                                TeacherData::Layout layout) {
    const NetworkShape& s = shape();
    return allocateJobArrays(
        arrayDoubles(),
        [&] {
            // Left unset: the teacher files fill them in full, or the job fails.
            teacher.allocate(s, layout);
            if (layout == TeacherData::Layout::blocks) {
                inputRow.assign(static_cast<std::size_t>(s.inputUnits), 0.0);
            }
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
    const std::int64_t largerFile =
        std::int64_t{shape().dataCount} * std::max(shape().inputUnits, shape().outputUnits);
    WorkerPool& pool =
        environment.startThreads(measures ? measuring : textDemand(compute, largerFile));
    const DataFileRead inputs = teacher.readInputs(settings.teacherInputFile, pool);
    if (checkDataFileRead(inputs, settings.teacherInputFile, environment.console(),
                          environment.diagnostics(), environment.warnings()) == JobStatus::failed) {
        return JobStatus::failed;
    }
    const DataFileRead outputs = teacher.readOutputs(settings.teacherOutputFile, pool);
    return checkDataFileRead(outputs, settings.teacherOutputFile, environment.console(),
                             environment.diagnostics(), environment.warnings());
}

void TrainingJob::release() {
    teacher.release();
    inputRow = {};
    network.release();
    outputError = {};
    outputDelta = {};
    hiddenDelta = {};
}

}  // namespace tormil
