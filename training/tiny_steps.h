#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "job/job_environment.h"
#include "numeric/instruction_set.h"
#include "numeric/lane_network.h"
#include "numeric/random_generator.h"
#include "text/number_format.h"
#include "training/update_kernel.h"

namespace tormil {

struct TrainingJob;

// The learning steps of a job whose samples all fit in one lane block
// (at most kBlockLanes of them), measured on one thread: a batch of steps
// runs in one function compiled for the instruction set, with no dispatch,
// hand-out or call per step beyond asking whether the job is stopped. Each
// step computes the very values of the learning loop's own step (the mean
// error of the fast measurement, the same draw, the same update), in the
// same order.
//
// A batch does not touch the log or the observers: it leaves each step's
// error and log line in a TinyStepLines, and the learning loop writes and
// reports them afterwards, one step at a time, as it does its own steps.
class TinySteps {
  public:
    // The most steps one batch runs.
    static constexpr std::int32_t kBatch = 256;

    // Whether the job's steps can run here: measured on one thread, its
    // teacher data in blocks (as the fast engine lays them out), one block
    // of samples.
    static bool suits(const TrainingJob& job, int threads);

    // The bytes a TinySteps of the shape allocates, besides the job's own
    // arrays.
    static std::uint64_t bytes(const NetworkShape& shape);

    // For a job that suits(). Keeps pointers into the job, which must
    // outlive this and keep its arrays where they are.
    TinySteps(TrainingJob& job, InstructionSet isa);

    // Why a batch ended before its count of steps.
    enum class End { count, cutoff, cancelled };

    struct Batch {
        std::int32_t steps = 0;  // the steps run, each with its line
        End end = End::count;    // cutoff and cancelled: after the last of them
    };

    // Steps firstStep + 1 to at most firstStep + count (count at most kBatch):
    // each measures the error, keeps its line, stops the batch when
    // environment.cancelled() or when the error is below the cut-off (or
    // either is NaN), and otherwise draws its sample from generator and
    // updates the weights. Line i (from 0) is lines(i), error(i) its error.
    Batch run(std::int32_t firstStep, std::int32_t count, RandomGenerator& generator,
              const JobEnvironment& environment);

    std::string_view line(std::int32_t i) const {
        return std::string_view(text_.data() + lineStart_[static_cast<std::size_t>(i)],
                                lineStart_[static_cast<std::size_t>(i) + 1] -
                                    lineStart_[static_cast<std::size_t>(i)]);
    }
    double error(std::int32_t i) const { return errors_[static_cast<std::size_t>(i)]; }

    // What each step reads and writes, for the kernels of every instruction
    // set (tiny_steps.inc).
    struct Arrays {
        NetworkShape shape;
        double temperature = 0.0;
        double cutoff = 0.0;
        const WeightSet* weights = nullptr;
        const double* inputBlock = nullptr;   // the one block of teacher inputs
        const double* targetBlock = nullptr;  // and of targets
        double* hidden = nullptr;             // the block's values, hiddenUnits x kBlockLanes
        double* output = nullptr;             // outputUnits x kBlockLanes
        UpdateArrays update;                  // the job's activations, errors and weights
        char* text = nullptr;                 // room for kBatch lines
        std::size_t* lineStart = nullptr;     // kBatch + 1 offsets into text
        double* errors = nullptr;             // kBatch errors
    };

  private:
    InstructionSet isa_;
    Arrays arrays_;
    LaneScratch scratch_;
    std::vector<char> text_;
    std::vector<std::size_t> lineStart_;
    std::vector<double> errors_;
};

}  // namespace tormil
