#include "training/training_job.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/worker_pool.h"
#include "training/error_measure.h"
#include "training/training_network.h"

namespace tormil {
namespace {

// The job's threads, started once for reading both teacher files and for
// every measurement: as many as the measurement is worth, or where it is
// worth none, as many as the larger file is. Starting a pool costs about as
// much as reading a few hundred kilobytes, so one pool instead of three is a
// visible share of a short job. None for the reference engine, or where the
// threads cannot be started (each part then starts or does without its own).
std::unique_ptr<WorkerPool> startJobThreads(const TrainingNetwork& network,
                                            const ComputeOptions& options) {
    if (options.engine != ComputeOptions::Engine::fast) {
        return nullptr;
    }
    int parts = network.maxIterations > 0 ? ErrorMeasure::threadsFor(network.shape(), options) : 1;
    if (parts <= 1) {
        parts = std::max(textThreads(options, static_cast<std::int64_t>(network.teacherInputs.size())),
                         textThreads(options, static_cast<std::int64_t>(network.teacherOutputs.size())));
    }
    if (parts <= 1) {
        return nullptr;
    }
    try {
        return std::make_unique<WorkerPool>(parts);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

}  // namespace

JobStatus runTrainingJob(const std::string& jobFile, RandomGenerator& generator,
                         TextWriter& console, TextWriter& diagnostics,
                         const TrainingOptions& options) {
    TrainingNetwork network;
    JobStatus status = network.construct(jobFile, console, options.files);
    if (status == JobStatus::done) {
        status = network.allocate(jobFile, console);
    }
    std::unique_ptr<WorkerPool> threads;
    if (status == JobStatus::done) {
        network.initWeights(generator);
        threads = startJobThreads(network, options.compute);
        status = network.readTeacherInputs(console, diagnostics, options.compute, threads.get());
    }
    if (status == JobStatus::done) {
        status = network.readTeacherOutputs(console, diagnostics, options.compute, threads.get());
    }
    if (status == JobStatus::done) {
        status = network.train(generator, console, options, threads.get());
    }
    threads.reset();
    if (status == JobStatus::done) {
        status = network.writeWeights(console, options.files);
    }
    network.release();
    return status;
}

}  // namespace tormil
