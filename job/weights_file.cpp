/*
 * Stores a network's weights as text and loads them back, with the same four blocks in the same
 * order on both sides. Writing cuts flat arrays into rows; reading fills them as one stream of
 * values, then looks at what is left in the input and at the numbers stored.
 */
#include "job/weights_file.h"

#include "text/text_writer.h"

namespace tormil {
namespace {

void writeRows(TextWriter& out, const std::vector<double>& values, std::int64_t rows,
               std::int64_t width) {
    for (std::int64_t r = 0; r < rows; ++r) {
        // Row r starts at element r * width: with 3 inputs, hidden unit 2 has elements 6 to 8.
        out.writeRow(values.data() + r * width, static_cast<std::size_t>(width));
    }
}

}  // namespace

void writeWeightsFile(TextWriter& out, const NetworkShape& shape, const WeightSet& weights) {
    writeRows(out, weights.inputHiddenWeights, shape.hiddenUnits, shape.inputUnits);
    writeRows(out, weights.hiddenBias, shape.hiddenUnits, 1);
    writeRows(out, weights.hiddenOutputWeights, shape.outputUnits, shape.hiddenUnits);
    writeRows(out, weights.outputBias, shape.outputUnits, 1);
}

DataFileRead readWeightsFile(const std::string& name, const NetworkShape& shape,
                             WeightSet& weights) {
    DataFileRead result;
    result.needed = weightCount(shape);
    TextReader reader = TextReader::openFile(name);
    result.opened = reader.opened();
    result.openError = reader.openError();
    if (!result.opened) {
        return result;
    }
    double temporary = 0.0;
    // The reads go through raw pointers and nothing here resizes the arrays, so the caller must
    // have sized them for shape.
    result.found += readThroughTemporary(reader, temporary, weights.inputHiddenWeights.data(),
                                         inputHiddenCount(shape));
    result.found +=
        readThroughTemporary(reader, temporary, weights.hiddenBias.data(), shape.hiddenUnits);
    result.found += readThroughTemporary(reader, temporary, weights.hiddenOutputWeights.data(),
                                         hiddenOutputCount(shape));
    result.found +=
        readThroughTemporary(reader, temporary, weights.outputBias.data(), shape.outputUnits);
    result.stop = stoppingToken(reader);
    // What follows belongs to no weight: a file written for another shape.
    countLeftover(reader, name, result);
    // offset turns an index within a block into a place in the file. Blocks of 6, 3, 3 and 1
    // values start at 0, 6, 9 and 12, so element 1 of the third is value 10, counted from 0.
    std::int64_t offset = 0;
    for (const std::vector<double>* block : {&weights.inputHiddenWeights, &weights.hiddenBias,
                                             &weights.hiddenOutputWeights, &weights.outputBias}) {
        const auto size = static_cast<std::int64_t>(block->size());
        appendValueCheck(result.values, checkValues(block->data(), size, false), offset);
        offset += size;
    }
    return result;
}

}  // namespace tormil
