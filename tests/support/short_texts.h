#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tormil::testing {

// Calls visit(text) for every text of exactly `length` characters drawn from
// alphabet, so that a reader's test meets each order of the characters that
// matter to it (signs, digits, points, white space). alphabet.size() ^ length
// texts: keep both small. A test that checks every length in turn can stop
// after the first length that fails.
template <class Visit>
void forEachTextOfLength(const std::string& alphabet, int length, Visit visit) {
    std::vector<std::size_t> index(static_cast<std::size_t>(length), 0);
    std::string text;
    for (;;) {
        text.clear();
        for (const std::size_t k : index) {
            text += alphabet[k];
        }
        visit(text);
        std::size_t k = 0;
        while (k < index.size() && ++index[k] == alphabet.size()) {
            index[k++] = 0;
        }
        if (k == index.size()) {
            return;
        }
    }
}

// A random number as data files print it: six significant digits ("%.6g",
// fixed notation for these magnitudes, 1e-4 to 1e5, either sign), followed
// by a tab.
inline std::string sixDigitDataText(std::mt19937_64& g) {
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    const double v = mantissa(g) * std::pow(10.0, static_cast<int>(g() % 9) - 4) *
                     (g() % 2 == 0 ? 1.0 : -1.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.6g\t", v);
    return text;
}

}  // namespace tormil::testing
