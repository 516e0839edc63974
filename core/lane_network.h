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

#include "core/network.h"

namespace tormil {

inline constexpr std::int64_t kBlockLanes = 4;

// The instruction sets the lane kernels are built for. portable is plain C++
// and runs everywhere; sse2 needs x86-64; avx2 a processor that has it.
enum class LaneIsa { portable, sse2, avx2 };

// The fastest instruction set that this build and this processor can run.
LaneIsa bestLaneIsa();
// Every instruction set this build and this processor can run, the portable
// one first. All of them give the same bits.
std::vector<LaneIsa> availableLaneIsas();
const char* laneIsaName(LaneIsa isa);

inline std::int64_t blockCount(std::int64_t samples) {
    return (samples + kBlockLanes - 1) / kBlockLanes;
}

// Copies samples first .. first + count - 1 (count at most kBlockLanes) of a
// sample-major matrix of the given width into one block.
void gatherBlock(const double* matrix, std::int64_t width, std::int64_t first, std::int64_t count,
                 double* block);

// The whole matrix of samples as consecutive blocks (block b starts at
// b * width * kBlockLanes).
std::vector<double> layOutBlocks(const double* matrix, std::int64_t width, std::int64_t samples);

// Blocks firstBlock .. lastBlock - 1 of that layout, written to their places
// in laidOut (which holds them all); ranges that do not overlap may be laid
// out at the same time.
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
void forwardBlock(LaneIsa isa, const NetworkShape& shape, const WeightSet& weights,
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
void sampleErrors(LaneIsa isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlocks, const double* targetBlocks,
                  std::int64_t firstBlock, std::int64_t lastBlock, double* errors,
                  LaneScratch& scratch, const KeptBlock& keep = {});

}  // namespace tormil
