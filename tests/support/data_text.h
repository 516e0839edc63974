#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "numeric/random_generator.h"

namespace tormil::testing {

// count numbers in [-2, 2) with all their digits, drawn from the program's
// own generator seeded with seed, perLine to a line. With infinityEvery
// above 0, about one number in infinityEvery is +-1e999 (read as an
// infinity) instead.
inline std::string dataText(std::int64_t count, std::uint32_t seed, int infinityEvery = 0,
                            int perLine = 1) {
    RandomGenerator generator;
    generator.seed(seed);
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
        const double v = (generator.next() - 16384) / 8192.0 + generator.next() / 1.0e9;
        if (infinityEvery > 0 && generator.next() % infinityEvery == 0) {
            text += generator.next() % 2 ? "1e999" : "-1e999";
        } else {
            char buffer[32];
            text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
        }
        text += i % perLine == perLine - 1 ? "\n" : " ";
    }
    return text;
}

}  // namespace tormil::testing
