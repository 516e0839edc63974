#pragma once

#include <ostream>

#include "app/options.h"

namespace tormil {

// Failures show an OptionError's parts, not its bytes.
inline void PrintTo(const OptionError& e, std::ostream* os) {
    *os << "{kind " << static_cast<int>(e.kind) << ", '" << e.argument << "', '" << e.value
        << "', '" << e.allowed << "'}";
}

}  // namespace tormil
