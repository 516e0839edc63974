#pragma once

#include <string>

#include "text/texts.h"

namespace tormil::testing {

// A text of the program's own as the bytes it writes to files (CP932).
inline std::string cp(const Text& text) {
    return std::string(text.cp932);
}

}  // namespace tormil::testing
