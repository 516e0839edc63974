#pragma once

#include <cstdint>
#include <string_view>

namespace tormil {

// How many values the lines of a data file hold, judged from its first
// bytes: the one count that every complete line holding anything shares, or
// 0 when they differ or there are fewer than two such lines (a file on one
// line says nothing of a layout). A line is complete when a "\n" ends it
// within bytes (the last piece may be cut where the bytes end, so it is not
// counted). Values are counted as tokens, white space between them.
std::int64_t valuesPerLine(std::string_view bytes);

// Whether lines of perLine values can hardly be meant for samples of width
// values: the data files' layout is free, so one value per line, several
// samples on a line and a sample over several lines are all as good as one
// sample per line, and only a count that is neither a multiple nor a divisor
// of the width looks like a mistake (29 inputs read from lines of 30).
bool linesMisfitSamples(std::int64_t perLine, std::int64_t width);

}  // namespace tormil
