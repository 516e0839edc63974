#pragma once

#include <cstdint>
#include <vector>

#include "numeric/data_array.h"
#include "numeric/instruction_set.h"
#include "numeric/lane_network.h"
#include "parallel/worker_pool.h"

namespace tormil {

struct TrainingJob;

// The fast form of TrainingJob::meanError: the same value, bit for bit.
//
// Made once per job, after the teacher data have been read in blocks (they
// must not change afterwards). Each measure() runs every block through the
// lane kernels of the instruction set with the network's current weights,
// block ranges spread over all of the pool's threads (each thread the same
// ones at every step, as far as the machine lets it keep up), and adds the
// per-sample errors in sample order on the calling thread as they are done.
class ErrorMeasure {
  public:
    // The job's teacher data must be in blocks. The pool must outlive this
    // measure and run nothing else meanwhile; the measurement is chunked for
    // its number of parts.
    ErrorMeasure(const TrainingJob& job, InstructionSet isa, WorkerPool& pool);

    // The bytes a measure of the shape allocates on the given number of
    // threads, besides the job's own arrays.
    static std::uint64_t bytes(const NetworkShape& shape, int threads);

    // The mean over all samples of half the summed squared output errors;
    // 0/0 (NaN) for no sample. Leaves the network's activations alone. The
    // values of sample keep (if it is one) are kept for presentKept.
    double measure(const TrainingJob& job, std::int64_t keep = -1);

    // What presentSample(s) leaves in the network (its activations and
    // output errors), taken from the latest measure, which must have kept s
    // and measured the network's present weights: the lanes hold the very
    // values presentSample would compute again.
    void presentKept(TrainingJob& job, std::int64_t s) const;

  private:
    InstructionSet isa_;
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
    WorkerPool& pool_;
};

}  // namespace tormil
