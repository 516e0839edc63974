#pragma once

#include <cstdint>

namespace tormil {

// What one update of the learning rule reads and writes: the activations and
// output errors that the latest presentation left, the weights and biases it
// changes, and its working arrays. None of the arrays overlap.
struct UpdateArrays {
    std::int64_t inputUnits = 0;
    std::int64_t hiddenUnits = 0;
    std::int64_t outputUnits = 0;
    const double* input = nullptr;
    const double* hidden = nullptr;
    const double* output = nullptr;
    const double* error = nullptr;
    double* hiddenOutputWeights = nullptr;
    double* inputHiddenWeights = nullptr;
    double* outputBias = nullptr;
    double* hiddenBias = nullptr;
    double* outputDelta = nullptr;
    double* hiddenDelta = nullptr;
    double learningRate1 = 0.0;
    double learningRate2 = 0.0;
    double stabilization1 = 0.0;
    double stabilization2 = 0.0;
};

// The update, in two builds of the same code that give the same bits: one the
// compiler vectorises, for networks with long rows, and one of plain loops,
// for networks of at most kPlainUpdateLimit weights, where a vectorised
// loop's set-up and tail cost more than its few elements.
void updateVectorised(const UpdateArrays& u);
void updatePlain(const UpdateArrays& u);
inline constexpr std::int64_t kPlainUpdateLimit = 64;

}  // namespace tormil
