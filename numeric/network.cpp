/*
 * Sizes and empties the arrays of a network: each allocate() takes its element counts from the
 * shape it is given, and Network hands one shape to both its weights and its activations, so that
 * their sizes agree.
 */
#include "numeric/network.h"

namespace tormil {

void WeightSet::allocate(const NetworkShape& shape) {
    // assign() replaces old contents, so allocating again starts from zeros. With 2 inputs and 3
    // hidden units this makes 6 elements.
    inputHiddenWeights.assign(static_cast<std::size_t>(inputHiddenCount(shape)), 0.0);
    hiddenBias.assign(static_cast<std::size_t>(shape.hiddenUnits), 0.0);
    hiddenOutputWeights.assign(static_cast<std::size_t>(hiddenOutputCount(shape)), 0.0);
    outputBias.assign(static_cast<std::size_t>(shape.outputUnits), 0.0);
}

void WeightSet::release() {
    inputHiddenWeights = {};
    hiddenBias = {};
    hiddenOutputWeights = {};
    outputBias = {};
}

void Activations::allocate(const NetworkShape& shape) {
    input.assign(static_cast<std::size_t>(shape.inputUnits), 0.0);
    hiddenOut.assign(static_cast<std::size_t>(shape.hiddenUnits), 0.0);
    outputOut.assign(static_cast<std::size_t>(shape.outputUnits), 0.0);
}

void Activations::release() {
    input = {};
    hiddenOut = {};
    outputOut = {};
}

void Network::allocate() {
    weights.allocate(shape);
    activations.allocate(shape);
}

void Network::release() {
    weights.release();
    activations.release();
}

}  // namespace tormil
