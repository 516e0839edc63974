/*
 * Finds the value count that a file's first lines share, and tests by divisibility whether it
 * suits a sample's width.
 */
#include "job/data_columns.h"

#include "text/plain_number.h"

namespace tormil {

std::int64_t valuesPerLine(std::string_view bytes) {
    std::int64_t shared = 0;
    std::int64_t lines = 0;
    std::int64_t values = 0;
    bool inToken = false;
    for (const char c : bytes) {
        const bool space = isWhiteSpace(static_cast<unsigned char>(c));
        values += !space && !inToken ? 1 : 0;
        inToken = !space;
        if (c != '\n') {
            continue;
        }
        // Blank lines neither break the agreement nor count towards the two needed.
        if (values > 0) {
            if (shared != 0 && shared != values) {
                return 0;
            }
            shared = values;
            ++lines;
        }
        values = 0;
    }
    return lines >= 2 ? shared : 0;
}

bool linesMisfitSamples(std::int64_t perLine, std::int64_t width) {
    // The first two tests keep both divisors above zero; 6 against 4 misfits, 8 against 4 does
    // not.
    return perLine > 1 && width > 0 && perLine % width != 0 && width % perLine != 0;
}

}  // namespace tormil
