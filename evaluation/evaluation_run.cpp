// Allocation, loading, evaluation and the result file of an evaluation job.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/lane_network.h"
#include "core/worker_pool.h"

#include "core/data_file.h"
#include "core/memory_limit.h"
#include "core/number_format.h"
#include "core/weights_file.h"
#include "evaluation/evaluation_network.h"

namespace tormil {

std::uint64_t EvaluationNetwork::arrayDoubles() const {
    ArrayTally tally;
    tally.add(dataCount, inputUnits);   // inputData
    tally.add(dataCount, outputUnits);  // results
    tally.add(inputUnits);              // activations
    tally.add(hiddenUnits);
    tally.add(outputUnits);
    tally.add(hiddenUnits, inputUnits);  // weights and biases
    tally.add(hiddenUnits);
    tally.add(outputUnits, hiddenUnits);
    tally.add(outputUnits);
    return tally.doubles();
}

JobStatus EvaluationNetwork::allocate(const std::string& jobFile, TextWriter& console) {
    const NetworkShape s = shape();
    const std::uint64_t samples = static_cast<std::uint64_t>(dataCount);
    if (!jobArraysFit(arrayDoubles())) {
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    try {
        // Left unset: the input file fills the first in full (or the job
        // fails), the run the second.
        inputData.resize(samples * static_cast<std::uint64_t>(inputUnits));
        results.resize(samples * static_cast<std::uint64_t>(outputUnits));
        activations.allocate(s);
        weights.allocate(s);
    } catch (const std::bad_alloc&) {
        release();
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

JobStatus EvaluationNetwork::readWeights(TextWriter& console, TextWriter& diagnostics) {
    const DataFileRead read = readWeightsFile(weightsFile, shape(), weights);
    return checkDataFileRead(read, weightsFile, console, diagnostics);
}

JobStatus EvaluationNetwork::readInputs(TextWriter& console, TextWriter& diagnostics,
                                        const ComputeOptions& options) {
    const std::int64_t count = static_cast<std::int64_t>(inputData.size());
    const DataFileRead read =
        readDataFile(inputFile, inputData.data(), count, textThreads(options, count));
    return checkDataFileRead(read, inputFile, console, diagnostics);
}

namespace {

// Blocks of samples through the lane kernels: each block's inputs gathered
// into the thread's own small buffer and its outputs scattered into results,
// so nothing beyond the input and result matrices grows with the data.
struct BlockScratch {
    LaneScratch lanes;
    std::vector<double> inputs;  // one block of inputs
};

void evaluateBlocks(EvaluationNetwork& n, LaneIsa isa, std::int64_t firstBlock,
                    std::int64_t lastBlock, BlockScratch& scratch) {
    const NetworkShape shape = n.shape();
    const std::int64_t nIn = shape.inputUnits;
    const std::int64_t nOut = shape.outputUnits;
    double* const block = scratch.inputs.data();
    for (std::int64_t b = firstBlock; b < lastBlock; ++b) {
        const std::int64_t first = b * kBlockLanes;
        const std::int64_t count = std::min(kBlockLanes, std::int64_t{shape.dataCount} - first);
        gatherBlock(n.inputData.data(), nIn, first, count, block);
        forwardBlock(isa, shape, n.weights, n.temperature, block, scratch.lanes);
        for (std::int64_t l = 0; l < count; ++l) {
            double* row = n.results.data() + (first + l) * nOut;
            for (std::int64_t k = 0; k < nOut; ++k) {
                row[k] = scratch.lanes.output[k * kBlockLanes + l];
            }
        }
    }
}

}  // namespace

void EvaluationNetwork::evaluateAll(const ComputeOptions& options) {
    if (options.engine == ComputeOptions::Engine::reference) {
        for (std::int32_t s = 0; s < dataCount; ++s) {
            evaluateSample(s);
        }
        return;
    }
    const std::int64_t blocks = blockCount(dataCount);
    int threads = threadsWorthUsing(options.threads, dataCount, forwardCost(shape()));
    // Without threads to be had, one thread computes the same results.
    std::unique_ptr<WorkerPool> pool;
    try {
        pool = std::make_unique<WorkerPool>(threads);
    } catch (const std::system_error&) {
        pool = std::make_unique<WorkerPool>(1);
        threads = 1;
    }
    std::vector<BlockScratch> scratch(static_cast<std::size_t>(threads));
    for (BlockScratch& s : scratch) {
        s.lanes.allocate(shape());
        s.inputs.assign(static_cast<std::size_t>(std::int64_t{inputUnits} * kBlockLanes), 0.0);
    }
    const std::int64_t chunkBlocks = threads == 1
                                         ? std::max<std::int64_t>(blocks, 1)
                                         : std::max<std::int64_t>(1, blocks / (8 * threads));
    pool->forEachChunk((blocks + chunkBlocks - 1) / chunkBlocks,
                       [&](int part, std::int64_t c) {
                           evaluateBlocks(*this, options.isa, c * chunkBlocks,
                                          std::min(blocks, (c + 1) * chunkBlocks),
                                          scratch[static_cast<std::size_t>(part)]);
                       },
                       {});
}

void EvaluationNetwork::evaluateSample(std::int32_t s) {
    forwardPass(shape(), weights, temperature, inputData.data(), s, activations);
    double* row = results.data() + std::int64_t{s} * outputUnits;
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        row[k] = activations.outputOut[static_cast<std::size_t>(k)];
    }
}

namespace {

// Lines first .. last - 1 of the result file, as writeResults writes them.
void formatLines(const EvaluationNetwork& n, std::int64_t first, std::int64_t last,
                 std::string& text) {
    const std::int64_t width = n.outputUnits;
    char number[kMaxRealText];
    for (std::int64_t s = first; s < last; ++s) {
        for (std::int64_t k = 0; k < width; ++k) {
            text.append(number,
                        formatReal(n.results[static_cast<std::size_t>(s * width + k)], number));
            text += k + 1 < width ? '\t' : '\n';
        }
    }
}

// Formats the lines on several threads, a round of chunks at a time, and
// writes each chunk in order as soon as it and those before it are done; a
// round's text is all that is held at once.
void writeLinesInParallel(const EvaluationNetwork& n, int threads, TextWriter& out) {
    constexpr std::int64_t kLinesPerChunk = 1024;
    WorkerPool pool(threads);
    const std::int64_t chunksPerRound = 4 * std::int64_t{threads};
    std::vector<std::string> texts(static_cast<std::size_t>(chunksPerRound));
    for (std::int64_t first = 0; first < n.dataCount && !out.failed();
         first += chunksPerRound * kLinesPerChunk) {
        const std::int64_t lines =
            std::min<std::int64_t>(chunksPerRound * kLinesPerChunk, n.dataCount - first);
        pool.forEachChunk(
            (lines + kLinesPerChunk - 1) / kLinesPerChunk,
            [&](int, std::int64_t c) {
                std::string& text = texts[static_cast<std::size_t>(c)];
                text.clear();
                const std::int64_t from = first + c * kLinesPerChunk;
                formatLines(n, from, std::min(from + kLinesPerChunk, first + lines), text);
            },
            [&](std::int64_t c) { out.writeText(texts[static_cast<std::size_t>(c)]); });
    }
}

}  // namespace

JobStatus EvaluationNetwork::writeResults(TextWriter& console, OutputFiles* files,
                                          const ComputeOptions& options) const {
    TextWriter out = createOutput(files, resultFile);
    const std::int64_t width = outputUnits;
    int threads = textThreads(options, std::int64_t{dataCount} * width);
    if (threads > 1) {
        try {
            writeLinesInParallel(*this, threads, out);
        } catch (const std::system_error&) {
            threads = 1;  // no threads to be had (nothing written yet): the plain way
        }
    }
    for (std::int64_t s = 0; threads == 1 && s < dataCount && !out.failed(); ++s) {
        for (std::int64_t k = 0; k < width; ++k) {
            out.writeReal(results[static_cast<std::size_t>(s * width + k)]);
            out.writeText(k + 1 < width ? "\t" : "\n");
        }
    }
    if (!out.close()) {
        reportNotWritten(console, resultFile, out.failureReason());
        return JobStatus::failed;
    }
    return JobStatus::done;
}

void EvaluationNetwork::release() {
    inputData = {};
    results = {};
    activations.release();
    weights.release();
}

}  // namespace tormil
