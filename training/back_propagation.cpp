// The learning rule: the squared error of one sample and one update from it.
//
// The rule differs from the textbook form on purpose, and every difference is
// part of what the program computes: hidden deltas are formed from the output
// errors rather than the output deltas, output biases move by the output
// errors, biases are scaled by stabilization2 alone, weight steps are a
// learning rate times stabilization1, and the slope 2/T of the activation
// never enters.
#include "numeric/forward_pass.h"
#include "training/training_job.h"
#include "training/update_kernel.h"

namespace tormil {

double TrainingJob::presentSample(std::int32_t s) {
    const std::int32_t outputUnits = shape().outputUnits;
    if (teacher.layout() == TeacherData::Layout::samples) {
        forwardPass(network, teacher.inputs(), s);
    } else {
        for (std::int32_t i = 0; i < shape().inputUnits; ++i) {
            inputRow[static_cast<std::size_t>(i)] = teacher.input(s, i);
        }
        forwardPass(network, inputRow.data(), 0);
    }
    const double* out = network.activations.outputOut.data();
    double* error = outputError.data();
    double sampleError = 0.0;
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        error[k] = teacher.target(s, k) - out[k];
    }
    for (std::int32_t k = 0; k < outputUnits; ++k) {
        sampleError = sampleError + (error[k] * error[k]) * 0.5;
    }
    return sampleError;
}

UpdateArrays TrainingJob::updateArrays() {
    const NetworkShape& n = shape();
    UpdateArrays u;
    u.inputUnits = n.inputUnits;
    u.hiddenUnits = n.hiddenUnits;
    u.outputUnits = n.outputUnits;
    u.input = network.activations.input.data();
    u.hidden = network.activations.hiddenOut.data();
    u.output = network.activations.outputOut.data();
    u.error = outputError.data();
    u.hiddenOutputWeights = network.weights.hiddenOutputWeights.data();
    u.inputHiddenWeights = network.weights.inputHiddenWeights.data();
    u.outputBias = network.weights.outputBias.data();
    u.hiddenBias = network.weights.hiddenBias.data();
    u.outputDelta = outputDelta.data();
    u.hiddenDelta = hiddenDelta.data();
    u.learningRate1 = settings.learningRate1;
    u.learningRate2 = settings.learningRate2;
    u.stabilization1 = settings.stabilization1;
    u.stabilization2 = settings.stabilization2;
    return u;
}

void TrainingJob::backPropagate() {
    const NetworkShape& n = shape();
    const UpdateArrays u = updateArrays();
    // Rows of a few elements run faster as plain loops than vectorised ones,
    // whose set-up and tails then cost more than the arithmetic; both forms
    // compute the same bits.
    if (inputHiddenCount(n) + hiddenOutputCount(n) <= kPlainUpdateLimit) {
        updatePlain(u);
    } else {
        updateVectorised(u);
    }
}

}  // namespace tormil
