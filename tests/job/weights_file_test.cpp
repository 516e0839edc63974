/*
 * Checks the text form of a network's weights in both directions: the exact bytes written for a
 * shape, and what a reader makes of a whole, short or malformed file. Most expected values come
 * from a set filled with rising eighths, so a value's size tells its place in the order. Writing
 * goes through one helper that closes the file before its bytes are read back. Each test works in
 * its own scratch directory, and a set is allocated to its shape before it is filled or read into.
 */
#include "job/weights_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tests/support/scratch_dir.h"
#include "text/text_writer.h"

namespace tormil {
namespace {

// Counts through the four arrays in the order the file holds them, so a swapped block or element
// shows up as a number out of sequence.
WeightSet numbered(const NetworkShape& shape) {
    WeightSet w;
    w.allocate(shape);
    double next = 1.0;
    for (auto* array :
         {&w.inputHiddenWeights, &w.hiddenBias, &w.hiddenOutputWeights, &w.outputBias}) {
        for (double& v : *array) {
            // Eighths are exact in binary and short in decimal: the 13th value is 13 / 8 = 1.625,
            // which six digits hold without loss.
            v = next / 8.0;
            next += 1.0;
        }
    }
    return w;
}

// The weights file written to its own file; false, with the system's error
// number, when that file cannot be written.
bool writeFile(const std::string& name, const NetworkShape& shape, const WeightSet& weights,
               int& error) {
    TextWriter out = TextWriter::createFile(name);
    writeWeightsFile(out, shape, weights);
    // The outcome is asked for only here, so a file that could not be created is reported at this
    // point too; error keeps its old value on success.
    if (!out.close()) {
        error = out.failureError();
        return false;
    }
    return true;
}

TEST(WeightsFile, TwoThreeOneIsEightLinesInMemoryOrder) {
    testing::ScratchDir dir;
    const NetworkShape shape{2, 3, 1, 0};
    int error = 0;
    ASSERT_TRUE(writeFile(dir.file("w.txt"), shape, numbered(shape), error));
    EXPECT_EQ(dir.read("w.txt"),
              "0.125\t0.25\n0.375\t0.5\n0.625\t0.75\n"  // hidden units' incoming weights
              "0.875\n1\n1.125\n"                       // hidden biases
              "1.25\t1.375\t1.5\n"                      // the output's incoming weights
              "1.625\n");                               // output bias
}

TEST(WeightsFile, BlocksOfEmptyLinesVanish) {
    testing::ScratchDir dir;
    // With no inputs, each of the two hidden units would have an empty line of weights; the text
    // starts at the first bias, 1 / 8, instead.
    const NetworkShape shape{0, 2, 1, 0};
    int error = 0;
    ASSERT_TRUE(writeFile(dir.file("w.txt"), shape, numbered(shape), error));
    EXPECT_EQ(dir.read("w.txt"), "0.125\n0.25\n0.375\t0.5\n0.625\n");
}

TEST(WeightsFile, RoundTripKeepsSixDigits) {
    testing::ScratchDir dir;
    const NetworkShape shape{3, 2, 2, 0};
    WeightSet written = numbered(shape);
    written.inputHiddenWeights[0] = 0.123456789;
    written.outputBias[1] = -98765.4321;
    int error = 0;
    ASSERT_TRUE(writeFile(dir.file("w.txt"), shape, written, error));
    WeightSet read;
    read.allocate(shape);
    const DataFileRead result = readWeightsFile(dir.file("w.txt"), shape, read);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.needed, weightCount(shape));
    EXPECT_EQ(result.found, weightCount(shape));
    // Compared exactly: the text holds 0.123457, and reading it must give the double nearest to
    // that.
    EXPECT_EQ(read.inputHiddenWeights[0], 0.123457);
    EXPECT_EQ(read.outputBias[1], -98765.4);
    // These are 9 / 8 to 12 / 8, which survive six digits unchanged.
    EXPECT_EQ(read.hiddenOutputWeights, written.hiddenOutputWeights);
}

// Once the file runs short, the last value read fills every remaining
// element, in the later arrays too.
TEST(WeightsFile, ShortFileRepeatsItsLastValue) {
    testing::ScratchDir dir;
    dir.write("w.txt", "1\t2\n3\t4\n5\n");
    const NetworkShape shape{2, 3, 1, 0};
    WeightSet w;
    w.allocate(shape);
    const DataFileRead result = readWeightsFile(dir.file("w.txt"), shape, w);
    EXPECT_EQ(result.found, 5);
    // 2 * 3 weights, 3 biases, 3 * 1 weights and 1 bias make 13.
    EXPECT_EQ(result.needed, 13);
    EXPECT_EQ(w.inputHiddenWeights, (std::vector<double>{1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(w.hiddenBias, (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(w.hiddenOutputWeights, (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(w.outputBias, (std::vector<double>{5}));
}

// A network that trained into NaN writes -1.#IND, which reads back as -1
// and stops the reader at the '#'.
TEST(WeightsFile, IndefiniteReadsBackAsMinusOneThenRepeats) {
    testing::ScratchDir dir;
    dir.write("w.txt", "0.5\t-1.#IND\n0.25\t0.75\n");
    const NetworkShape shape{2, 1, 1, 0};
    WeightSet w;
    w.allocate(shape);
    const DataFileRead result = readWeightsFile(dir.file("w.txt"), shape, w);
    // 0.5 and -1 count; 0.25 and 0.75 after the '#' are never reached.
    EXPECT_EQ(result.found, 2);
    EXPECT_EQ(w.inputHiddenWeights, (std::vector<double>{0.5, -1}));
    EXPECT_EQ(w.hiddenBias, (std::vector<double>{-1}));
    EXPECT_EQ(w.hiddenOutputWeights, (std::vector<double>{-1}));
    EXPECT_EQ(w.outputBias, (std::vector<double>{-1}));
}

TEST(WeightsFile, UnwritableFileGivesTheReason) {
    testing::ScratchDir dir;
    const NetworkShape shape{1, 1, 1, 0};
    int error = 0;
    // The directory "missing" does not exist, so creation fails with ENOENT.
    EXPECT_FALSE(writeFile(dir.file("missing/w.txt"), shape, numbered(shape), error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace tormil
