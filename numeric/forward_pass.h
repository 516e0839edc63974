#pragma once

#include <bit>
#include <cstdint>

#include "numeric/exp.h"
#include "numeric/network.h"

namespace tormil {

// The temperature sigmoid: x = (-2.0 * u) / T, then 1.0 / (exp(x) + 1.0), each
// step a separately rounded double operation in that order.
inline double activation(double u, double temperature) {
    const double x = (-2.0 * u) / temperature;
    return 1.0 / (exponential(x) + 1.0);
}

// 1 / T when T is a power of two whose reciprocal is a normal double, so
// that x / T and x * (1 / T) are the same real number and round to the same
// bits for every x; 0 for every other T (NaN and infinities included).
inline double exactReciprocal(double temperature) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(temperature);
    const std::uint64_t exponent = (bits >> 52) & 0x7ff;
    const bool powerOfTwo = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
    // 2^(e - 1023) for biased e in [2, 2044]: 1 / T = 2^(1023 - e) is normal.
    return powerOfTwo && exponent >= 2 && exponent <= 2044 ? 1.0 / temperature : 0.0;
}

// Presents sample s of the sample-major matrix inputs (inputUnits values per
// sample) and fills the three activation arrays. Each unit's sum starts at
// 0.0, adds input x weight in ascending input order (product rounded, then the
// sum), then adds the bias; all hidden values are stored before the first
// output is computed.
void forwardPass(const NetworkShape& shape, const WeightSet& weights, double temperature,
                 const double* inputs, std::int64_t s, Activations& activations);

// The same for a network's own weights, temperature and activations.
inline void forwardPass(Network& network, const double* inputs, std::int64_t s) {
    forwardPass(network.shape, network.weights, network.temperature, inputs, s,
                network.activations);
}

}  // namespace tormil
