#pragma once

#include <cstdint>

namespace tormil {

// sum + values[0] + values[1] + ... + values[count - 1], added one after
// another in that order, each addition rounded: the order in which every
// mean error is summed, whatever engine or thread computed the terms.
inline double addInOrder(double sum, const double* values, std::int64_t count) {
    // A local, so that the running sum stays in a register.
    double total = sum;
    for (std::int64_t i = 0; i < count; ++i) {
        total = total + values[i];
    }
    return total;
}

}  // namespace tormil
