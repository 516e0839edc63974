#pragma once

// Forward passes of several samples at once, one sample per SIMD lane.
//
// Each lane performs exactly the operation sequence of forwardPass for its own
// sample: the sum of a unit starts at 0.0, adds input x weight in ascending
// input order, then the bias; then (-2.0 * sum) / T, exponential, + 1.0 and
// the reciprocal, every step one rounded double operation and none fused. So
// every lane's values are bit for bit those of forwardPass; only the order in
// which different samples are worked on changes.
//
// Samples travel in blocks of kBlockLanes: in a block of width w (values per
// sample), value v of lane l is at v * kBlockLanes + l. A block that holds
// fewer samples than lanes has its missing lanes filled with 0.0; their
// results are computed and ignored.

#include <cstdint>
#include <vector>

#include "numeric/instruction_set.h"
#include "numeric/network.h"

namespace tormil {

inline constexpr std::int64_t kBlockLanes = 4;

inline std::int64_t blockCount(std::int64_t samples) {
    return (samples + kBlockLanes - 1) / kBlockLanes;
}

// Copies samples first .. first + count - 1 (count at most kBlockLanes) of a
// sample-major matrix of the given width into one block.
void gatherBlock(const double* matrix, std::int64_t width, std::int64_t first, std::int64_t count,
                 double* block);

// Blocks firstBlock .. lastBlock - 1 of the whole matrix laid out as
// consecutive blocks (block b starts at b * width * kBlockLanes), written to
// their places in laidOut (which holds them all); ranges that do not overlap
// may be laid out at the same time.
void layOutBlockRange(const double* matrix, std::int64_t width, std::int64_t samples,
                      std::int64_t firstBlock, std::int64_t lastBlock, double* laidOut);

// Working space of one thread running the kernels: the hidden and the output
// values of up to two blocks. Both arrays sit on cache lines of their own, so that
// threads writing their scratch for every block never contend for a line.
// Moving keeps the arrays where they are; a copy would share them, so there
// is none.
class LaneScratch {
  public:
    LaneScratch() = default;
    LaneScratch(LaneScratch&&) noexcept = default;
    LaneScratch& operator=(LaneScratch&&) noexcept = default;
    LaneScratch(const LaneScratch&) = delete;
    LaneScratch& operator=(const LaneScratch&) = delete;

    void allocate(const NetworkShape& shape);

    // The values of one block (forwardBlock), with room for a second one
    // after them (sampleErrors works on two blocks at a time).
    double* hidden = nullptr;  // 2 x hiddenUnits x kBlockLanes
    double* output = nullptr;  // 2 x outputUnits x kBlockLanes

  private:
    std::vector<double> storage_;
};

// Forward pass of one block of inputs (inputUnits x kBlockLanes); leaves the
// hidden and output values of the block in scratch.
void forwardBlock(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlock, LaneScratch& scratch);

// Where sampleErrors copies the hidden and output values of one block
// (hiddenUnits x kBlockLanes and outputUnits x kBlockLanes), if it computes
// that block; block -1 keeps none.
struct KeptBlock {
    std::int64_t block = -1;
    double* hidden = nullptr;
    double* output = nullptr;
};

// For blocks firstBlock .. lastBlock - 1 of the laid-out inputs and targets:
// the forward pass, then each sample's error as presentSample computes it
// (E = 0.0; E = E + (e * e) * 0.5 over the outputs in order, e = target -
// output), stored at errors[b * kBlockLanes + l] for lane l of block b.
void sampleErrors(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlocks, const double* targetBlocks,
                  std::int64_t firstBlock, std::int64_t lastBlock, double* errors,
                  LaneScratch& scratch, const KeptBlock& keep = {});

}  // namespace tormil
