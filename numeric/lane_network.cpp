/*
 * Arranges samples in blocks of lanes and passes blocks to the kernel built for the requested
 * instruction set. Matrices go through gatherBlock or layOutBlockRange first, then forwardBlock or
 * sampleErrors picks the entry function by a switch. Both write into a LaneScratch, whose allocate
 * must have run for the same shape, since its pointers are null until then. Neither asks the
 * processor anything: the caller must pass an instruction set that it can run.
 */
#include "numeric/lane_network.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "numeric/data_array.h"
#include "numeric/lane_types.h"

namespace tormil {

#define TORMIL_PER_ISA_FILE "numeric/lane_entries.inc"
#include "numeric/lane_isas.inc"
#undef TORMIL_PER_ISA_FILE

void gatherBlock(const double* matrix, std::int64_t width, std::int64_t first, std::int64_t count,
                 double* block) {
    for (std::int64_t v = 0; v < width; ++v) {
        for (std::int64_t l = 0; l < kBlockLanes; ++l) {
            // The matrix is read only for l < count, so a short last block never reads past the
            // final sample. With width 2, first 4 and count 1, block[0] takes matrix[8], block[4]
            // takes matrix[9] and the other six values are 0.0.
            block[v * kBlockLanes + l] = l < count ? matrix[(first + l) * width + v] : 0.0;
        }
    }
}

void layOutBlockRange(const double* matrix, std::int64_t width, std::int64_t samples,
                      std::int64_t firstBlock, std::int64_t lastBlock, double* laidOut) {
    for (std::int64_t b = firstBlock; b < lastBlock; ++b) {
        const std::int64_t first = b * kBlockLanes;
        // Only the last block can be short: with 6 samples, block 1 starts at sample 4 and gets
        // min(4, 2) = 2 of them. lastBlock must not exceed blockCount(samples).
        gatherBlock(matrix, width, first, std::min(kBlockLanes, samples - first),
                    laidOut + b * width * kBlockLanes);
    }
}

void LaneScratch::allocate(const NetworkShape& shape) {
    // Whole cache lines of eight doubles, with a line's room on either side
    // to place the first on a line boundary and to keep the last one clear
    // of whatever the heap puts after the storage.
    constexpr std::int64_t kLine = kLineDoubles;
    // Rounds up to a multiple of eight: 20 becomes 24, and 24 stays 24.
    const auto lines = [](std::int64_t n) { return (n + kLine - 1) / kLine * kLine; };
    // Room for two blocks, which sampleErrors works on side by side.
    const std::int64_t hiddenSize = lines(2 * std::int64_t{shape.hiddenUnits} * kBlockLanes);
    const std::int64_t outputSize = lines(2 * std::int64_t{shape.outputUnits} * kBlockLanes);
    // The pointers are taken after assign because it may move the storage; calling allocate again
    // therefore invalidates earlier copies of them and clears the values.
    storage_.assign(static_cast<std::size_t>(hiddenSize + outputSize + 2 * kLine), 0.0);
    hidden = onCacheLine(storage_.data());
    // hiddenSize is a whole number of lines, so output starts on a line boundary too.
    output = hidden + hiddenSize;
}

void forwardBlock(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlock, LaneScratch& scratch) {
    double* const hidden = scratch.hidden;
    double* const output = scratch.output;
    switch (isa) {
#if TORMIL_AVX512_KERNELS
        case InstructionSet::avx512:
            lanes_avx512::forwardBlockEntry(shape, weights, temperature, inputBlock, hidden,
                                            output);
            return;
#endif
#ifdef TORMIL_LANES_X86
        case InstructionSet::avx2:
            lanes_avx2::forwardBlockEntry(shape, weights, temperature, inputBlock, hidden, output);
            return;
        case InstructionSet::sse2:
            lanes_sse2::forwardBlockEntry(shape, weights, temperature, inputBlock, hidden, output);
            return;
#endif
        // Also takes an instruction set whose case is compiled out of this build; the results are
        // the same bits.
        default:
            lanes_portable::forwardBlockEntry(shape, weights, temperature, inputBlock, hidden,
                                              output);
            return;
    }
}

// The kernels are given no sample count, so padding lanes get errors too: errors needs lastBlock *
// kBlockLanes entries, 8 for 6 samples. The scratch has room for two blocks only, so over a longer
// range keep is the way to get a chosen block's values out.
void sampleErrors(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlocks, const double* targetBlocks,
                  std::int64_t firstBlock, std::int64_t lastBlock, double* errors,
                  LaneScratch& scratch, const KeptBlock& keep) {
    double* const hidden = scratch.hidden;
    double* const output = scratch.output;
    switch (isa) {
#if TORMIL_AVX512_KERNELS
        case InstructionSet::avx512:
            lanes_avx512::sampleErrorsEntry(shape, weights, temperature, inputBlocks, targetBlocks,
                                            firstBlock, lastBlock, errors, hidden, output, keep);
            return;
#endif
#ifdef TORMIL_LANES_X86
        case InstructionSet::avx2:
            lanes_avx2::sampleErrorsEntry(shape, weights, temperature, inputBlocks, targetBlocks,
                                          firstBlock, lastBlock, errors, hidden, output, keep);
            return;
        case InstructionSet::sse2:
            lanes_sse2::sampleErrorsEntry(shape, weights, temperature, inputBlocks, targetBlocks,
                                          firstBlock, lastBlock, errors, hidden, output, keep);
            return;
#endif
        default:
            lanes_portable::sampleErrorsEntry(shape, weights, temperature, inputBlocks,
                                              targetBlocks, firstBlock, lastBlock, errors, hidden,
                                              output, keep);
            return;
    }
}

}  // namespace tormil
