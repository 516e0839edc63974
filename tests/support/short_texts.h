#pragma once

#include <cstddef>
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

}  // namespace tormil::testing
