// The learning rule: the squared error of one sample and one update from it.
//
// The rule differs from the textbook form on purpose, and every difference is
// part of what the program computes: hidden deltas are formed from the output
// errors rather than the output deltas, output biases move by the output
// errors, biases are scaled by stabilization2 alone, weight steps are a
// learning rate times stabilization1, and the slope 2/T of the activation
// never enters.
#include "training/training_network.h"
#include "training/update_kernel.h"

namespace tormil {

double TrainingNetwork::presentSample(std::int32_t s) {
    forwardPass(shape(), weights, temperature, teacherInputs.data(), s, activations);
    const double* target = teacherOutputs.data() + std::int64_t{s} * outputUnits;
    const double* out = activations.outputOut.data();
    double* error = outputError.data();
    double sampleError = 0.0;
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        error[k] = target[k] - out[k];
    }
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        sampleError = sampleError + (error[k] * error[k]) * 0.5;
    }
    return sampleError;
}

void TrainingNetwork::backPropagate() {
    UpdateArrays u;
    u.inputUnits = inputUnits;
    u.hiddenUnits = hiddenUnits;
    u.outputUnits = outputUnits;
    u.input = activations.input.data();
    u.hidden = activations.hiddenOut.data();
    u.output = activations.outputOut.data();
    u.error = outputError.data();
    u.hiddenOutputWeights = weights.hiddenOutputWeights.data();
    u.inputHiddenWeights = weights.inputHiddenWeights.data();
    u.outputBias = weights.outputBias.data();
    u.hiddenBias = weights.hiddenBias.data();
    u.outputDelta = outputDelta.data();
    u.hiddenDelta = hiddenDelta.data();
    u.hiddenOutputIncrements = hiddenOutputIncrements.data();
    u.inputHiddenIncrements = inputHiddenIncrements.data();
    u.learningRate1 = learningRate1;
    u.learningRate2 = learningRate2;
    u.stabilization1 = stabilization1;
    u.stabilization2 = stabilization2;
    // Rows of a few elements run faster as plain loops than vectorised ones,
    // whose set-up and tails then cost more than the arithmetic; both forms
    // compute the same bits.
    const std::int64_t weightCount =
        std::int64_t{inputUnits} * hiddenUnits + std::int64_t{hiddenUnits} * outputUnits;
    if (weightCount <= kPlainUpdateLimit) {
        updatePlain(u);
    } else {
        updateVectorised(u);
    }
}

}  // namespace tormil
