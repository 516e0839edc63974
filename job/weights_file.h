#pragma once

#include <string>

#include "job/data_file.h"
#include "numeric/network.h"
#include "text/text_writer.h"

namespace tormil {

// The weights file: four blocks, no header. Block 1 has a line per hidden unit
// with its inputUnits incoming weights; block 2 a line per hidden bias; block
// 3 a line per output unit with its hiddenUnits incoming weights; block 4 a
// line per output bias. Values on a line are separated by one tab, and every
// line ends with "\n" (so a block whose lines would be empty vanishes).
//
// Writes the four blocks to out.
void writeWeightsFile(TextWriter& out, const NetworkShape& shape, const WeightSet& weights);

// Reads the four arrays in order, token by token (line structure is not
// looked at), through one temporary that serves all four: after the first
// failed read the temporary's value repeats into every remaining element,
// and the token it failed at is kept (see stoppingToken). Then counts the
// values left over in a regular file (see countLeftover) and checks the
// weights for NaN and infinities, told by their place in the file.
DataFileRead readWeightsFile(const std::string& name, const NetworkShape& shape,
                             WeightSet& weights);

}  // namespace tormil
