// The learning rule: the squared error of one sample and one update from it.
//
// The rule differs from the textbook form on purpose, and every difference is
// part of what the program computes: hidden deltas are formed from the output
// errors rather than the output deltas, output biases move by the output
// errors, biases are scaled by stabilization2 alone, weight steps are a
// learning rate times stabilization1, and the slope 2/T of the activation
// never enters.
#include "training/training_network.h"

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
    // The same operations as the rule's textbook loops, element by element
    // and in the same order of rounding; what changes is only that each
    // increment is applied as soon as it is formed, and that factors common
    // to a row are formed once (they round the same every time). The hidden
    // deltas read the hidden-to-output weights before any of them moves.
    // The arrays never overlap.
    const std::int64_t nIn = inputUnits;
    const std::int64_t nHidden = hiddenUnits;
    const std::int64_t nOut = outputUnits;
    const double* __restrict input = activations.input.data();
    const double* __restrict hidden = activations.hiddenOut.data();
    const double* __restrict out = activations.outputOut.data();
    const double* __restrict error = outputError.data();
    double* __restrict v = weights.hiddenOutputWeights.data();
    double* __restrict w = weights.inputHiddenWeights.data();
    double* __restrict outDelta = outputDelta.data();
    double* __restrict hidDelta = hiddenDelta.data();
    double* __restrict vSteps = hiddenOutputIncrements.data();
    double* __restrict wSteps = inputHiddenIncrements.data();
    double* __restrict outBias = weights.outputBias.data();
    double* __restrict hidBias = weights.hiddenBias.data();
    const double rate1 = learningRate1;
    const double rate2 = learningRate2;
    const double scale1 = stabilization1;
    const double scale2 = stabilization2;

    for (std::int64_t k = 0; k < nOut; ++k) {
        outDelta[k] = (error[k] * out[k]) * (1.0 - out[k]);
    }
    for (std::int64_t j = 0; j < nHidden; ++j) {
        const double h = hidden[j];
        const double rest = 1.0 - h;
        double delta = 0.0;
        for (std::int64_t k = 0; k < nOut; ++k) {
            delta = ((error[k] * v[k * nHidden + j]) * h) * rest + delta;
        }
        hidDelta[j] = delta;
    }
    for (std::int64_t k = 0; k < nOut; ++k) {
        const double a = rate1 * outDelta[k];
        double* __restrict row = v + k * nHidden;
        double* __restrict steps = vSteps + k * nHidden;
        for (std::int64_t j = 0; j < nHidden; ++j) {
            const double step = a * hidden[j];
            steps[j] = step;
            row[j] = scale1 * step + row[j];
        }
        outBias[k] = scale2 * error[k] + outBias[k];
    }
    for (std::int64_t j = 0; j < nHidden; ++j) {
        const double a = rate2 * hidDelta[j];
        double* __restrict row = w + j * nIn;
        double* __restrict steps = wSteps + j * nIn;
        for (std::int64_t i = 0; i < nIn; ++i) {
            const double step = a * input[i];
            steps[i] = step;
            row[i] = scale1 * step + row[i];
        }
        hidBias[j] = scale2 * hidDelta[j] + hidBias[j];
    }
}

}  // namespace tormil
