#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/compute_options.h"
#include "core/data_array.h"
#include "core/lane_network.h"
#include "core/worker_pool.h"

namespace tormil {

struct TrainingNetwork;

// The fast form of TrainingNetwork::meanError: the same value, bit for bit.
//
// Made once per job, after the teacher data have been read (they must not
// change afterwards): it lays the teacher inputs and outputs out in sample
// blocks and starts its worker threads, which live until it goes, or uses
// those of a pool it is given. Each measure() runs every block through the
// lane kernels with the network's current weights, block ranges spread over
// the threads, and then adds the per-sample errors in sample order on the
// calling thread.
class ErrorMeasure {
  public:
    // The threads a measurement of this shape is worth (1: none but the
    // caller's).
    static int threadsFor(const NetworkShape& shape, const ComputeOptions& options);

    // pool, when given and of threadsFor parts, is used instead of threads of
    // its own; it must outlive this measure and run nothing else meanwhile.
    ErrorMeasure(const TrainingNetwork& network, const ComputeOptions& options,
                 WorkerPool* pool = nullptr);

    // The mean over all samples of half the summed squared output errors;
    // 0/0 (NaN) for no sample. Leaves the network's activations alone. The
    // values of sample keep (if it is one) are kept for presentKept.
    double measure(const TrainingNetwork& network, std::int64_t keep = -1);

    // What presentSample(s) leaves in the network (its activations and
    // output errors), taken from the latest measure, which must have kept s
    // and measured the network's present weights: the lanes hold the very
    // values presentSample would compute again.
    void presentKept(TrainingNetwork& network, std::int64_t s) const;

    int threads() const { return pool_->parts(); }

  private:
    LaneIsa isa_;
    DataArray inputBlocks_;
    DataArray targetBlocks_;
    // One error per lane of every block, each written before it is read.
    DataArray errorStorage_;
    double* errors_ = nullptr;
    // Chunk c of a measurement on several threads is blocks chunkStarts_[c]
    // to chunkStarts_[c + 1] - 1.
    std::vector<std::int64_t> chunkStarts_;
    std::vector<LaneScratch> scratch_;  // one per thread
    std::vector<double> keptHidden_;    // the kept block's values
    std::vector<double> keptOutput_;
    WeightSet weights_;  // the workers' copy of the weights being measured
    std::unique_ptr<WorkerPool> ownPool_;
    WorkerPool* pool_ = nullptr;
};

}  // namespace tormil
