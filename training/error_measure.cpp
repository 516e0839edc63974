#include "training/error_measure.h"

#include <algorithm>
#include <cstdint>

#include "numeric/sample_order.h"
#include "training/training_job.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORMIL_STREAMING_STORES 1
#endif

namespace tormil {
namespace {

// The workers measure a copy of the weights, and the update works on the
// network's own, which no other thread reads. An update written straight into
// weights that the other threads' caches hold waits for every line to be
// taken back from all of them: on fifteen threads that took four times as
// long as the arithmetic, on the one thread that the others wait for.
// The copy is written past the caches (streaming stores take every line
// away at once without waiting for it), and the workers read it from memory
// in the first blocks of their measurement, all at the same time.
void copyArray(const std::vector<double>& from, std::vector<double>& to) {
    const double* const source = from.data();
    double* const target = to.data();
    const std::size_t n = from.size();
    std::size_t i = 0;
#ifdef TORMIL_STREAMING_STORES
    if (n > 0 && reinterpret_cast<std::uintptr_t>(target) % 16 != 0) {
        target[0] = source[0];
        i = 1;
    }
    for (; i + 2 <= n; i += 2) {
        _mm_stream_pd(target + i, _mm_loadu_pd(source + i));
    }
#endif
    for (; i < n; ++i) {
        target[i] = source[i];
    }
}

void copyWeights(const WeightSet& from, WeightSet& to) {
    copyArray(from.inputHiddenWeights, to.inputHiddenWeights);
    copyArray(from.hiddenBias, to.hiddenBias);
    copyArray(from.hiddenOutputWeights, to.hiddenOutputWeights);
    copyArray(from.outputBias, to.outputBias);
#ifdef TORMIL_STREAMING_STORES
    // The streaming stores are seen by other threads before anything this
    // thread stores afterwards, such as the hand-out of the measurement.
    _mm_sfence();
#endif
}

}  // namespace

ErrorMeasure::ErrorMeasure(const TrainingJob& job, InstructionSet isa, WorkerPool& pool)
    : isa_(isa), pool_(pool) {
    const NetworkShape& shape = job.shape();
    const int threads = pool_.parts();
    const std::int64_t blocks = blockCount(shape.dataCount);
    // The errors start on a cache line, and every chunk but the last is a
    // whole number of lines (two blocks), so no two threads write one line.
    errorStorage_.resize(static_cast<std::size_t>(blocks * kBlockLanes) + kLineDoubles);
    errors_ = onCacheLine(errorStorage_.data());
    // About eight chunks a thread, each a whole number of pairs of blocks
    // (the kernels' step): the pool deals each thread the same consecutive
    // chunks at every step, so its samples stay in its cache, and a thread
    // that finishes early takes chunks from the end of another's, so the
    // threads finish within a chunk of one another however the machine slows
    // some of them down.
    if (threads > 1) {
        const std::int64_t chunk = std::max<std::int64_t>(2, blocks / (8 * threads) / 2 * 2);
        for (std::int64_t b = 0; b < blocks; b += chunk) {
            chunkStarts_.push_back(b);
        }
        chunkStarts_.push_back(blocks);
    }
    scratch_.resize(static_cast<std::size_t>(threads));
    for (LaneScratch& s : scratch_) {
        s.allocate(shape);
    }
    keptHidden_.assign(static_cast<std::size_t>(std::int64_t{shape.hiddenUnits} * kBlockLanes),
                       0.0);
    keptOutput_.assign(static_cast<std::size_t>(std::int64_t{shape.outputUnits} * kBlockLanes),
                       0.0);
    if (threads > 1) {
        weights_.allocate(shape);
    }
}

std::uint64_t ErrorMeasure::bytes(const NetworkShape& shape, int threads) {
    const std::uint64_t blocks = static_cast<std::uint64_t>(blockCount(shape.dataCount));
    const std::uint64_t lanes = static_cast<std::uint64_t>(kBlockLanes);
    const std::uint64_t units =
        static_cast<std::uint64_t>(shape.hiddenUnits) + static_cast<std::uint64_t>(shape.outputUnits);
    const std::uint64_t parts = static_cast<std::uint64_t>(std::max(1, threads));
    std::uint64_t doubles = blocks * lanes + kLineDoubles;         // the errors
    doubles += parts * (2 * units * lanes + 4 * kLineDoubles);     // scratch
    doubles += units * lanes;                                       // the kept block
    doubles += parts > 1 ? static_cast<std::uint64_t>(weightCount(shape)) : 0;  // weights copy
    const std::uint64_t chunks = parts > 1 ? blocks + 1 : 0;
    return doubles * sizeof(double) + chunks * sizeof(std::int64_t);
}

void ErrorMeasure::presentKept(TrainingJob& job, std::int64_t s) const {
    const NetworkShape& shape = job.shape();
    const std::int64_t nIn = shape.inputUnits;
    const std::int64_t nHidden = shape.hiddenUnits;
    const std::int64_t nOut = shape.outputUnits;
    const std::int64_t lane = s % kBlockLanes;
    Activations& activations = job.network.activations;
    for (std::int64_t i = 0; i < nIn; ++i) {
        activations.input[static_cast<std::size_t>(i)] = job.teacher.input(s, i);
    }
    for (std::int64_t j = 0; j < nHidden; ++j) {
        activations.hiddenOut[static_cast<std::size_t>(j)] =
            keptHidden_[static_cast<std::size_t>(j * kBlockLanes + lane)];
    }
    for (std::int64_t k = 0; k < nOut; ++k) {
        const double out = keptOutput_[static_cast<std::size_t>(k * kBlockLanes + lane)];
        activations.outputOut[static_cast<std::size_t>(k)] = out;
        job.outputError[static_cast<std::size_t>(k)] = job.teacher.target(s, k) - out;
    }
}

double ErrorMeasure::measure(const TrainingJob& job, std::int64_t keep) {
    const NetworkShape& shape = job.shape();
    const Network& network = job.network;
    const std::int64_t blocks = blockCount(shape.dataCount);
    const KeptBlock kept{keep >= 0 && keep < shape.dataCount ? keep / kBlockLanes : -1,
                         keptHidden_.data(), keptOutput_.data()};
    if (pool_.parts() == 1) {
        // One thread: no hand-out at all, which matters for tiny jobs.
        sampleErrors(isa_, shape, network.weights, network.temperature, job.teacher.inputs(),
                     job.teacher.outputs(), 0, blocks, errors_, scratch_[0], kept);
        return addInOrder(0.0, errors_, shape.dataCount) / static_cast<double>(shape.dataCount);
    }
    const std::int64_t chunks = static_cast<std::int64_t>(chunkStarts_.size()) - 1;
    // The errors are added in sample order, chunk by chunk as each one and
    // all before it are done.
    double running = 0.0;
    copyWeights(network.weights, weights_);
    // The workers' values are copied into their function, so that they read
    // nothing from this thread's stack, which it writes while they work.
    pool_.forEachChunk(
        chunks,
        [this, shape, kept, starts = chunkStarts_.data(), weights = &weights_,
         temperature = network.temperature, inputs = job.teacher.inputs(),
         targets = job.teacher.outputs()](int part, std::int64_t c) {
            sampleErrors(isa_, shape, *weights, temperature, inputs, targets, starts[c],
                         starts[c + 1], errors_, scratch_[static_cast<std::size_t>(part)], kept);
        },
        [&](std::int64_t c) {
            const std::int64_t first = chunkStarts_[static_cast<std::size_t>(c)] * kBlockLanes;
            const std::int64_t last = std::min<std::int64_t>(
                shape.dataCount, chunkStarts_[static_cast<std::size_t>(c) + 1] * kBlockLanes);
            running = addInOrder(running, errors_ + first, last - first);
        });
    return running / static_cast<double>(shape.dataCount);
}

}  // namespace tormil
