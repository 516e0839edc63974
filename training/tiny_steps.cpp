/*
 * Runs a small job's learning steps in batches. The constructor gathers pointers to the job's
 * arrays and to this object's own buffers into one struct, and run() passes that struct to the
 * kernel built for the instruction set. The caller checks suits() first, then reads the lines and
 * errors of a batch before the next run() reuses their buffers.
 */
#include "training/tiny_steps.h"

#include "numeric/lane_types.h"
#include "training/training_job.h"

namespace tormil {

#define TORMIL_PER_ISA_FILE "training/tiny_steps.inc"
#include "numeric/lane_isas.inc"
#undef TORMIL_PER_ISA_FILE

// A job without samples is turned away, since the sample draw takes a remainder by dataCount.
// Exactly kBlockLanes samples still fit; one more does not.
bool TinySteps::suits(const TrainingJob& job, int threads) {
    return threads == 1 && job.teacher.layout() == TeacherData::Layout::blocks &&
           job.shape().dataCount >= 1 && job.shape().dataCount <= kBlockLanes;
}

std::uint64_t TinySteps::bytes(const NetworkShape& shape) {
    // Widened before multiplying, so the products are formed in 64 bits. The 2 per line is its tab
    // and newline, and the extra offset marks where the last line ends.
    const std::uint64_t batch = static_cast<std::uint64_t>(kBatch);
    const std::uint64_t units = static_cast<std::uint64_t>(shape.hiddenUnits) +
                                static_cast<std::uint64_t>(shape.outputUnits);
    // The lines, their starts and errors, and the scratch of two blocks with
    // its cache lines of room.
    return batch * (kMaxIntText + 2 + kMaxRealText) + (batch + 1) * sizeof(std::size_t) +
           batch * sizeof(double) +
           (2 * units * static_cast<std::uint64_t>(kBlockLanes) + 4 * kLineDoubles) *
               sizeof(double);
}

TinySteps::TinySteps(TrainingJob& job, InstructionSet isa)
    : isa_(isa),
      text_(static_cast<std::size_t>(kBatch) * (kMaxIntText + 2 + kMaxRealText)),
      lineStart_(static_cast<std::size_t>(kBatch) + 1),
      errors_(static_cast<std::size_t>(kBatch)) {
    scratch_.allocate(job.shape());
    arrays_.shape = job.shape();
    // Temperature and cut-off are copied, so later changes to the job's settings go unseen; the
    // weights are reached by pointer.
    arrays_.temperature = job.network.temperature;
    arrays_.cutoff = job.settings.cutoffError;
    arrays_.weights = &job.network.weights;
    arrays_.inputBlock = job.teacher.inputs();
    arrays_.targetBlock = job.teacher.outputs();
    arrays_.hidden = scratch_.hidden;
    arrays_.output = scratch_.output;
    arrays_.update = job.updateArrays();
    arrays_.text = text_.data();
    arrays_.lineStart = lineStart_.data();
    arrays_.errors = errors_.data();
}

TinySteps::Batch TinySteps::run(std::int32_t firstStep, std::int32_t count,
                                RandomGenerator& generator, const JobEnvironment& environment) {
    switch (isa_) {
#if TORMIL_AVX512_KERNELS
        case InstructionSet::avx512:
            return lanes_avx512::tinySteps(arrays_, firstStep, count, generator, environment);
#endif
#ifdef TORMIL_LANES_X86
        case InstructionSet::avx2:
            return lanes_avx2::tinySteps(arrays_, firstStep, count, generator, environment);
        case InstructionSet::sse2:
            return lanes_sse2::tinySteps(arrays_, firstStep, count, generator, environment);
#endif
        // Also takes an instruction set whose case is not compiled in.
        default:
            return lanes_portable::tinySteps(arrays_, firstStep, count, generator, environment);
    }
}

}  // namespace tormil
