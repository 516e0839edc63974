#include "numeric/forward_pass.h"

namespace tormil {
namespace {

// One layer: for each of units units, 0.0 plus in[i] x w[u * width + i] in
// ascending i, plus its bias, through the activation.
void layer(const double* in, std::int64_t width, const double* w, const double* bias,
           std::int64_t units, double temperature, double* out) {
    for (std::int64_t u = 0; u < units; ++u) {
        double sum = 0.0;
        for (std::int64_t i = 0; i < width; ++i) {
            sum = sum + in[i] * w[u * width + i];
        }
        sum = sum + bias[u];
        out[u] = activation(sum, temperature);
    }
}

}  // namespace

void forwardPass(const NetworkShape& shape, const WeightSet& weights, double temperature,
                 const double* inputs, std::int64_t s, Activations& activations) {
    const std::int64_t nIn = shape.inputUnits;
    double* const input = activations.input.data();
    const double* sample = inputs + s * nIn;
    for (std::int64_t i = 0; i < nIn; ++i) {
        input[i] = sample[i];
    }
    layer(input, nIn, weights.inputHiddenWeights.data(), weights.hiddenBias.data(),
          shape.hiddenUnits, temperature, activations.hiddenOut.data());
    layer(activations.hiddenOut.data(), shape.hiddenUnits, weights.hiddenOutputWeights.data(),
          weights.outputBias.data(), shape.outputUnits, temperature,
          activations.outputOut.data());
}

}  // namespace tormil
