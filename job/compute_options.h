#pragma once

#include <cstdint>

#include "numeric/instruction_set.h"
#include "numeric/network.h"
#include "parallel/thread_budget.h"

namespace tormil {

// How jobs compute. reference: one forward pass per sample, in sample order,
// on one thread: the definition of every result. fast: the lane kernels, on
// several threads where the work is large enough. Both write the same bytes.
enum class Engine { fast, reference };

// How the jobs of a batch compute. No choice here changes a byte of what a
// job writes.
struct ComputeOptions {
    Engine engine = Engine::fast;
    // Threads the fast engine may use; 0 means one per processor.
    int threads = 0;
    // Jobs of the batch that run at the same time and share the threads.
    int jobsAtOnce = 1;
    // The instruction set of the lane kernels and the exponential.
    InstructionSet isa = chosenInstructionSet();
};

// The demand of running samples x forwardCost(shape) through the forward
// pass (a measurement of the mean error, or an evaluation): each thread gets
// at least a few tens of microseconds of it, and no more threads than blocks
// of samples. The reference engine's demand is one thread.
ThreadDemand forwardDemand(const ComputeOptions& options, const NetworkShape& shape);

// The demand of converting this many numbers of a data file, read or
// written: each thread converts at least a millisecond's worth, since a
// file's numbers are converted once. The reference engine's is one thread.
ThreadDemand textDemand(const ComputeOptions& options, std::int64_t values);

// The per-sample cost of a forward pass of the shape, in multiply-add
// equivalents: the weights, plus an exponential's cost per unit.
std::int64_t forwardCost(const NetworkShape& shape);

}  // namespace tormil
