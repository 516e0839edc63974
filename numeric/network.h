#pragma once

#include <cstdint>
#include <vector>

namespace tormil {

// Counts of a three-layer network and of the samples run through it. Counts
// come from job files; the job checks that none is negative before arrays
// are sized from them.
struct NetworkShape {
    std::int32_t inputUnits = 0;
    std::int32_t hiddenUnits = 0;
    std::int32_t outputUnits = 0;
    std::int32_t dataCount = 0;
};

// Element counts, computed in 64 bits so that no product of counts overflows.
inline std::int64_t inputHiddenCount(const NetworkShape& s) {
    return std::int64_t{s.hiddenUnits} * s.inputUnits;
}
inline std::int64_t hiddenOutputCount(const NetworkShape& s) {
    return std::int64_t{s.outputUnits} * s.hiddenUnits;
}
inline std::int64_t weightCount(const NetworkShape& s) {
    return inputHiddenCount(s) + s.hiddenUnits + hiddenOutputCount(s) + s.outputUnits;
}

// The weights and biases. inputHiddenWeights is hidden-major: the weight from
// input i to hidden j is at j * inputUnits + i. hiddenOutputWeights is
// output-major: from hidden j to output k at k * hiddenUnits + j.
struct WeightSet {
    std::vector<double> inputHiddenWeights;
    std::vector<double> hiddenBias;
    std::vector<double> hiddenOutputWeights;
    std::vector<double> outputBias;

    // Sizes the four arrays for the shape (contents are zero). Throws
    // std::bad_alloc when memory runs out.
    void allocate(const NetworkShape& shape);
    void release();
};

// The unit values of the latest presentation.
struct Activations {
    std::vector<double> input;
    std::vector<double> hiddenOut;
    std::vector<double> outputOut;

    void allocate(const NetworkShape& shape);
    void release();
};

// One network and its state, as both kinds of job hold it: the counts, the
// temperature of its activation, its weights and biases, and the unit values
// of its latest presentation. The arrays exist from allocate() to release().
struct Network {
    NetworkShape shape;
    double temperature = 0.0;
    WeightSet weights;
    Activations activations;

    // Sizes the weights and the activations for the shape (contents are
    // zero). Throws std::bad_alloc when memory runs out.
    void allocate();
    void release();
};

}  // namespace tormil
