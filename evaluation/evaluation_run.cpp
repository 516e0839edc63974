// Allocation, loading, evaluation and the result file of an evaluation job.
#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/evaluation_job.h"
#include "job/data_file.h"
#include "job/job_messages.h"
#include "job/memory_limit.h"
#include "job/weights_file.h"
#include "numeric/forward_pass.h"
#include "numeric/lane_network.h"
#include "parallel/array_pages.h"
#include "text/number_format.h"

namespace tormil {

EvaluationJob::EvaluationJob(const EvaluationSettings& jobSettings) : settings(jobSettings) {
    network.shape = settings.shape;
    network.temperature = settings.temperature;
}

std::uint64_t EvaluationJob::arrayDoubles() const {
    const NetworkShape& s = shape();
    ArrayTally tally;
    tally.add(s.dataCount, s.inputUnits);   // inputData
    tally.add(s.dataCount, s.outputUnits);  // results
    tally.add(s.inputUnits);                // activations
    tally.add(s.hiddenUnits);
    tally.add(s.outputUnits);
    tally.add(s.hiddenUnits, s.inputUnits);  // weights and biases
    tally.add(s.hiddenUnits);
    tally.add(s.outputUnits, s.hiddenUnits);
    tally.add(s.outputUnits);
    return tally.doubles();
}

std::uint64_t EvaluationJob::engineBytes(const ComputeOptions& compute) const {
    const NetworkShape& s = shape();
    const std::uint64_t samples = static_cast<std::uint64_t>(s.dataCount);
    const std::uint64_t units = static_cast<std::uint64_t>(s.inputUnits) +
                                static_cast<std::uint64_t>(s.hiddenUnits) +
                                static_cast<std::uint64_t>(s.outputUnits);
    const std::int64_t values = std::int64_t{s.dataCount} * s.outputUnits;
    const int threads = std::max({threadBudget(textDemand(compute, std::int64_t{s.dataCount} * s.inputUnits)),
                                  threadBudget(forwardDemand(compute, s)),
                                  threadBudget(textDemand(compute, values))});
    std::uint64_t doubles = samples * (static_cast<std::uint64_t>(s.inputUnits) +
                                       static_cast<std::uint64_t>(s.outputUnits));
    doubles += static_cast<std::uint64_t>(weightCount(s)) + units;
    // Each thread's block scratch, and the text of a round of result lines
    // (writeLines: four chunks of 1024 lines a thread, at most 14 bytes a
    // value).
    doubles += static_cast<std::uint64_t>(threads) * (2 * units + 16) * kBlockLanes;
    const std::uint64_t text = 4 * static_cast<std::uint64_t>(threads) * 1024 *
                               (static_cast<std::uint64_t>(s.outputUnits) * 14 + 1);
    return doubles * sizeof(double) + text + jobOverheadBytes(threads);
}

JobStatus EvaluationJob::allocate(const std::string& jobFile, TextWriter& console) {
    const NetworkShape& s = shape();
    const std::uint64_t samples = static_cast<std::uint64_t>(s.dataCount);
    return allocateJobArrays(
        arrayDoubles(),
        [&] {
            // Left unset: the input file fills the first in full (or the job
            // fails), the run the second.
            inputData.resize(samples * static_cast<std::uint64_t>(s.inputUnits));
            results.resize(samples * static_cast<std::uint64_t>(s.outputUnits));
            network.allocate();
        },
        [&] { release(); }, jobFile, console);
}

JobStatus EvaluationJob::readWeights(JobEnvironment& environment) {
    const DataFileRead read = readWeightsFile(settings.weightsFile, shape(), network.weights);
    return checkDataFileRead(read, settings.weightsFile, environment.console(),
                             environment.diagnostics(), environment.warnings());
}

DataLayout EvaluationJob::inputLayout(const NetworkShape& shape) {
    return {shape.inputUnits, &texts::placeInput, false, shape.inputUnits, -1};
}

JobStatus EvaluationJob::readInputs(JobEnvironment& environment) {
    const std::int64_t count = static_cast<std::int64_t>(inputData.size());
    WorkerPool& pool = environment.startThreads(textDemand(environment.compute(), count));
    const DataFileRead read =
        readDataFile(settings.inputFile, inputData.data(), count, pool, inputLayout(shape()));
    // Each phase of an evaluation has threads of its own, started right
    // before it: threads that have slept since the last phase wake too late
    // for the first chunks of the next, which the calling thread then works
    // alone (that cost about 6% of a large evaluation).
    environment.stopThreads();
    return checkDataFileRead(read, settings.inputFile, environment.console(),
                             environment.diagnostics(), environment.warnings());
}

namespace {

// Blocks of samples through the lane kernels: each block's inputs gathered
// into the thread's own small buffer and its outputs scattered into results,
// so nothing beyond the input and result matrices grows with the data.
struct BlockScratch {
    LaneScratch lanes;
    std::vector<double> inputs;  // one block of inputs
};

void evaluateBlocks(EvaluationJob& job, InstructionSet isa, std::int64_t firstBlock,
                    std::int64_t lastBlock, BlockScratch& scratch) {
    const NetworkShape& shape = job.shape();
    const std::int64_t nIn = shape.inputUnits;
    const std::int64_t nOut = shape.outputUnits;
    double* const block = scratch.inputs.data();
    for (std::int64_t b = firstBlock; b < lastBlock; ++b) {
        const std::int64_t first = b * kBlockLanes;
        const std::int64_t count = std::min(kBlockLanes, std::int64_t{shape.dataCount} - first);
        gatherBlock(job.inputData.data(), nIn, first, count, block);
        forwardBlock(isa, shape, job.network.weights, job.network.temperature, block,
                     scratch.lanes);
        for (std::int64_t l = 0; l < count; ++l) {
            double* row = job.results.data() + (first + l) * nOut;
            for (std::int64_t k = 0; k < nOut; ++k) {
                row[k] = scratch.lanes.output[k * kBlockLanes + l];
            }
        }
    }
}

}  // namespace

void EvaluationJob::evaluateAll(JobEnvironment& environment) {
    const ComputeOptions& compute = environment.compute();
    if (compute.engine == Engine::reference) {
        for (std::int32_t s = 0; s < shape().dataCount; ++s) {
            evaluateSample(s);
        }
        return;
    }
    const std::int64_t blocks = blockCount(shape().dataCount);
    WorkerPool& pool = environment.startThreads(forwardDemand(compute, shape()));
    const int threads = pool.parts();
    std::vector<BlockScratch> scratch(static_cast<std::size_t>(threads));
    for (BlockScratch& s : scratch) {
        s.lanes.allocate(shape());
        s.inputs.assign(static_cast<std::size_t>(std::int64_t{shape().inputUnits} * kBlockLanes),
                        0.0);
    }
    const std::int64_t chunkBlocks = threads == 1
                                         ? std::max<std::int64_t>(blocks, 1)
                                         : std::max<std::int64_t>(1, blocks / (8 * threads));
    pool.forEachChunk((blocks + chunkBlocks - 1) / chunkBlocks,
                      [&](int part, std::int64_t c) {
                          evaluateBlocks(*this, compute.isa, c * chunkBlocks,
                                         std::min(blocks, (c + 1) * chunkBlocks),
                                         scratch[static_cast<std::size_t>(part)]);
                      },
                      {});
    environment.stopThreads();
}

void EvaluationJob::evaluateSample(std::int32_t s) {
    const std::int32_t outputUnits = shape().outputUnits;
    forwardPass(network, inputData.data(), s);
    double* row = results.data() + std::int64_t{s} * outputUnits;
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        row[k] = network.activations.outputOut[static_cast<std::size_t>(k)];
    }
}

namespace {

// Lines first .. last - 1 of the result file, appended to text.
void formatLines(const EvaluationJob& job, std::int64_t first, std::int64_t last,
                 std::string& text) {
    const std::int64_t width = job.shape().outputUnits;
    for (std::int64_t s = first; s < last; ++s) {
        appendRow(text, job.results.data() + s * width, static_cast<std::size_t>(width));
    }
}

// Formats the lines on all of the pool's threads, a round of chunks at a
// time, and writes each chunk in order as soon as it and those before it are
// done; a round's text is all that is held at once. One part formats them
// all on the calling thread, straight into the writer.
void writeLines(const EvaluationJob& job, WorkerPool& pool, TextWriter& out) {
    const std::int64_t samples = job.shape().dataCount;
    const std::int64_t width = job.shape().outputUnits;
    if (pool.parts() == 1) {
        for (std::int64_t s = 0; s < samples && !out.failed(); ++s) {
            out.writeRow(job.results.data() + s * width, static_cast<std::size_t>(width));
        }
        return;
    }
    constexpr std::int64_t kLinesPerChunk = 1024;
    const std::int64_t chunksPerRound = 4 * std::int64_t{pool.parts()};
    std::vector<std::string> texts(static_cast<std::size_t>(chunksPerRound));
    for (std::int64_t first = 0; first < samples && !out.failed();
         first += chunksPerRound * kLinesPerChunk) {
        const std::int64_t lines =
            std::min<std::int64_t>(chunksPerRound * kLinesPerChunk, samples - first);
        pool.forEachChunk(
            (lines + kLinesPerChunk - 1) / kLinesPerChunk,
            [&](int, std::int64_t c) {
                std::string& text = texts[static_cast<std::size_t>(c)];
                text.clear();
                const std::int64_t from = first + c * kLinesPerChunk;
                formatLines(job, from, std::min(from + kLinesPerChunk, first + lines), text);
            },
            [&](std::int64_t c) { out.writeText(texts[static_cast<std::size_t>(c)]); });
    }
}

}  // namespace

JobStatus EvaluationJob::writeResults(JobEnvironment& environment) const {
    const std::int64_t values = std::int64_t{shape().dataCount} * shape().outputUnits;
    WorkerPool& pool = environment.startThreads(textDemand(environment.compute(), values));
    return environment.outputs().write(
        settings.resultFile, [&](TextWriter& out) { writeLines(*this, pool, out); },
        environment.console());
}

void EvaluationJob::releaseOnThreads(WorkerPool& pool) {
    releasePagesOnThreads(pool, inputData.data(), inputData.size() * sizeof(double));
    releasePagesOnThreads(pool, results.data(), results.size() * sizeof(double));
    release();
}

void EvaluationJob::release() {
    inputData = {};
    results = {};
    network.release();
}

}  // namespace tormil
