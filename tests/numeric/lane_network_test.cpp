// The lane kernels against forwardPass, bit for bit: every hidden and output
// value of every lane must be the very double that the scalar pass computes
// for that sample (output files keep only six digits and would hide a
// difference in the last bits).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "numeric/exp.h"
#include "numeric/forward_pass.h"
#include "numeric/lane_network.h"
#include "numeric/network.h"
#include "numeric/random_generator.h"
#include "tests/numeric/exp_cases.h"

namespace tormil {
namespace {

struct Case {
    NetworkShape shape;
    double temperature;
    bool extremes;  // infinities, zeros and huge values among the inputs
};

std::vector<double> randomValues(std::size_t count, RandomGenerator& g, bool extremes) {
    const double specials[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               0.0,
                               -0.0,
                               1e300,
                               -1e-310};
    std::vector<double> values(count);
    for (double& v : values) {
        v = (g.next() - 16384) / 4096.0 + g.next() / 3.0e9;
        if (extremes && g.next() % 6 == 0) {
            v = specials[g.next() % 6];
        }
    }
    return values;
}

WeightSet randomWeights(const NetworkShape& s, RandomGenerator& g) {
    WeightSet weights;
    weights.allocate(s);
    for (std::vector<double>* a : {&weights.inputHiddenWeights, &weights.hiddenBias,
                                   &weights.hiddenOutputWeights, &weights.outputBias}) {
        *a = randomValues(a->size(), g, false);
    }
    return weights;
}

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// The whole matrix as consecutive blocks.
std::vector<double> laidOut(const double* matrix, std::int64_t width, std::int64_t samples) {
    const std::int64_t blocks = blockCount(samples);
    std::vector<double> result(static_cast<std::size_t>(blocks * width * kBlockLanes));
    layOutBlockRange(matrix, width, samples, 0, blocks, result.data());
    return result;
}

TEST(LaneNetwork, EveryLaneIsTheScalarPassBitForBit) {
    const Case cases[] = {
        {{2, 4, 1, 4}, 1.0, false},
        {{1, 1, 1, 1}, 1.0, false},
        {{5, 9, 3, 13}, 0.7, false},
        {{3, 0, 2, 7}, 1.0, false},
        {{0, 3, 2, 5}, 1.0, false},
        {{4, 6, 0, 6}, 1.0, false},
        {{3, 5, 2, 9}, 0.0, false},
        {{3, 5, 2, 11}, -0.8, false},
        {{4, 7, 3, 10}, 1.0, true},
        {{16, 32, 4, 37}, 0.05, false},
        {{6, 5, 3, 23}, 2.0, true},
        {{2, 3, 2, 6}, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        const NetworkShape& s = c.shape;
        RandomGenerator g;
        g.seed(
            static_cast<std::uint32_t>(s.inputUnits * 1000 + s.hiddenUnits * 10 + s.outputUnits));
        const WeightSet weights = randomWeights(s, g);
        const std::vector<double> inputs =
            randomValues(static_cast<std::size_t>(s.dataCount) * s.inputUnits, g, c.extremes);
        const std::vector<double> blocks = laidOut(inputs.data(), s.inputUnits, s.dataCount);
        Activations expected;
        expected.allocate(s);
        for (const InstructionSet isa : availableInstructionSets()) {
            LaneScratch scratch;
            scratch.allocate(s);
            for (std::int64_t b = 0; b < blockCount(s.dataCount); ++b) {
                forwardBlock(isa, s, weights, c.temperature,
                             blocks.data() + b * s.inputUnits * kBlockLanes, scratch);
                for (std::int64_t l = 0; l < kBlockLanes && b * kBlockLanes + l < s.dataCount;
                     ++l) {
                    const std::int64_t sample = b * kBlockLanes + l;
                    forwardPass(s, weights, c.temperature, inputs.data(), sample, expected);
                    for (int j = 0; j < s.hiddenUnits; ++j) {
                        ASSERT_EQ(bits(scratch.hidden[j * kBlockLanes + l]),
                                  bits(expected.hiddenOut[j]))
                            << instructionSetName(isa) << " sample " << sample << " hidden " << j;
                    }
                    for (int k = 0; k < s.outputUnits; ++k) {
                        ASSERT_EQ(bits(scratch.output[k * kBlockLanes + l]),
                                  bits(expected.outputOut[k]))
                            << instructionSetName(isa) << " sample " << sample << " output " << k;
                    }
                }
            }
        }
    }
}

// Sigmoids whose exponential the fast rounding test cannot decide: hidden
// unit j of lane 0 gets the argument x = hard case j exactly (input 1.0,
// weight -x / 2, bias 0.0, temperature 1.0), the other lanes nearby ones.
// Every instruction set's sigmoids must take the exact path where the test
// fails and still give forwardPass's bits; the unit counts leave every kind
// of remainder after the kernels' groups of two and four vectors.
TEST(LaneNetwork, UndecidedExponentialsInTheSigmoidsAreTheScalarPass) {
    const std::int64_t allCases = static_cast<std::int64_t>(std::size(exp_cases::kHardCases));
    bool undecided = false;
    for (const double x : exp_cases::kHardCases) {
        double y;
        undecided = undecided || !exp_detail::exponentialFast(x, &y);
    }
    ASSERT_TRUE(undecided) << "no hard case reaches the exact path";
    for (const std::int64_t units : {allCases, allCases - 1, allCases - 2, allCases - 3,
                                     std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}) {
        const NetworkShape s{1, static_cast<std::int32_t>(units), 1, 4};
        WeightSet weights;
        weights.allocate(s);
        for (std::int64_t j = 0; j < units; ++j) {
            weights.inputHiddenWeights[static_cast<std::size_t>(j)] =
                -exp_cases::kHardCases[allCases - 1 - j] / 2.0;
            weights.hiddenBias[static_cast<std::size_t>(j)] = 0.0;
            weights.hiddenOutputWeights[static_cast<std::size_t>(j)] = 0.125;
        }
        weights.outputBias[0] = -0.5;
        const std::vector<double> inputs = {1.0, -1.0, 0.5, 2.0};
        const std::vector<double> blocks = laidOut(inputs.data(), 1, 4);
        Activations expected;
        expected.allocate(s);
        for (const InstructionSet isa : availableInstructionSets()) {
            LaneScratch scratch;
            scratch.allocate(s);
            forwardBlock(isa, s, weights, 1.0, blocks.data(), scratch);
            for (std::int64_t l = 0; l < kBlockLanes; ++l) {
                forwardPass(s, weights, 1.0, inputs.data(), l, expected);
                for (std::int64_t j = 0; j < units; ++j) {
                    ASSERT_EQ(bits(scratch.hidden[j * kBlockLanes + l]),
                              bits(expected.hiddenOut[static_cast<std::size_t>(j)]))
                        << instructionSetName(isa) << " units " << units << " lane " << l
                        << " hidden " << j;
                }
                ASSERT_EQ(bits(scratch.output[l]), bits(expected.outputOut[0]))
                    << instructionSetName(isa) << " units " << units << " lane " << l;
            }
        }
    }
}

// The errors of whole ranges of blocks, two blocks at a time and the odd one
// alone, with the layers' units summed in groups of as many as the
// instruction set's registers hold, then four, then one by one: each
// sample's error is presentSample's (E = E + (e * e) * 0.5 over the outputs
// in order, e = target - output) after the scalar pass, bit for bit, and the
// kept block's values are that pass's.
TEST(LaneNetwork, SampleErrorsAreTheScalarPassBitForBit) {
    const Case cases[] = {
        {{2, 4, 1, 4}, 1.0, false},
        {{4, 8, 3, 17}, 1.0, false},       // odd block count
        {{5, 21, 10, 37}, 0.7, false},     // 16 + 4 + 1 hidden, 4 + 4 + 1 + 1 outputs
        {{64, 20, 10, 33}, 1.0, false},
        {{3, 16, 17, 19}, 1.0, true},
        {{7, 35, 3, 9}, 0.05, false},
        {{6, 9, 5, 12}, 0.3, false},       // the division by a temperature
    };
    for (const Case& c : cases) {
        const NetworkShape& s = c.shape;
        RandomGenerator g;
        g.seed(static_cast<std::uint32_t>(s.inputUnits * 7919 + s.hiddenUnits * 31 +
                                          s.outputUnits));
        const WeightSet weights = randomWeights(s, g);
        const std::vector<double> inputs =
            randomValues(static_cast<std::size_t>(s.dataCount) * s.inputUnits, g, c.extremes);
        std::vector<double> targets =
            randomValues(static_cast<std::size_t>(s.dataCount) * s.outputUnits, g, false);
        const std::vector<double> inputBlocks = laidOut(inputs.data(), s.inputUnits, s.dataCount);
        const std::vector<double> targetBlocks =
            laidOut(targets.data(), s.outputUnits, s.dataCount);
        const std::int64_t blocks = blockCount(s.dataCount);
        const std::int64_t keptBlock = blocks - 1;
        Activations expected;
        expected.allocate(s);
        for (const InstructionSet isa : availableInstructionSets()) {
            LaneScratch scratch;
            scratch.allocate(s);
            std::vector<double> errors(static_cast<std::size_t>(blocks * kBlockLanes), -1.0);
            std::vector<double> keptHidden(static_cast<std::size_t>(s.hiddenUnits * kBlockLanes));
            std::vector<double> keptOutput(static_cast<std::size_t>(s.outputUnits * kBlockLanes));
            sampleErrors(isa, s, weights, c.temperature, inputBlocks.data(), targetBlocks.data(),
                         0, blocks, errors.data(), scratch,
                         {keptBlock, keptHidden.data(), keptOutput.data()});
            for (std::int64_t sample = 0; sample < s.dataCount; ++sample) {
                forwardPass(s, weights, c.temperature, inputs.data(), sample, expected);
                double e = 0.0;
                for (int k = 0; k < s.outputUnits; ++k) {
                    const double d = targets[static_cast<std::size_t>(sample * s.outputUnits + k)] -
                                     expected.outputOut[static_cast<std::size_t>(k)];
                    e = e + (d * d) * 0.5;
                }
                ASSERT_EQ(bits(errors[static_cast<std::size_t>(sample)]), bits(e))
                    << instructionSetName(isa) << " sample " << sample;
                const std::int64_t l = sample % kBlockLanes;
                if (sample / kBlockLanes == keptBlock) {
                    for (int j = 0; j < s.hiddenUnits; ++j) {
                        ASSERT_EQ(bits(keptHidden[static_cast<std::size_t>(j * kBlockLanes + l)]),
                                  bits(expected.hiddenOut[static_cast<std::size_t>(j)]))
                            << instructionSetName(isa) << " sample " << sample << " hidden " << j;
                    }
                    for (int k = 0; k < s.outputUnits; ++k) {
                        ASSERT_EQ(bits(keptOutput[static_cast<std::size_t>(k * kBlockLanes + l)]),
                                  bits(expected.outputOut[static_cast<std::size_t>(k)]))
                            << instructionSetName(isa) << " sample " << sample << " output " << k;
                    }
                }
            }
        }
    }
}

TEST(LaneNetwork, BlocksHoldTheSamplesLaneByLane) {
    // Three samples of width 2: lanes beyond the last sample hold 0.
    const double matrix[] = {1, 2, 3, 4, 5, 6};
    const std::vector<double> blocks = laidOut(matrix, 2, 3);
    const std::vector<double> expected = {1, 3, 5, 0, 2, 4, 6, 0};
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(blockCount(0), 0);
    EXPECT_EQ(blockCount(4), 1);
    EXPECT_EQ(blockCount(5), 2);
}

}  // namespace
}  // namespace tormil

namespace tormil {
namespace {

// Each instruction set's name reads back as itself; nothing else is a name;
// the available ones run from portable up to the processor's best, in order.
TEST(InstructionSets, NamesAndTheAvailableOnes) {
    for (const InstructionSet isa : {InstructionSet::portable, InstructionSet::sse2,
                                     InstructionSet::avx2, InstructionSet::avx512}) {
        InstructionSet read = InstructionSet::portable;
        EXPECT_TRUE(parseInstructionSet(instructionSetName(isa), read)) << instructionSetName(isa);
        EXPECT_EQ(read, isa);
    }
    for (const char* other : {"", "AVX2", "avx", "avx-512", "avx5120", "sse"}) {
        InstructionSet read = InstructionSet::sse2;
        EXPECT_FALSE(parseInstructionSet(other, read)) << other;
        EXPECT_EQ(read, InstructionSet::sse2) << other;
    }
    const std::vector<InstructionSet> isas = availableInstructionSets();
    ASSERT_FALSE(isas.empty());
    EXPECT_EQ(isas.front(), InstructionSet::portable);
    EXPECT_EQ(isas.back(), processorInstructionSet());
    for (std::size_t i = 1; i < isas.size(); ++i) {
        EXPECT_LT(isas[i - 1], isas[i]);
    }
    EXPECT_LE(chosenInstructionSet(), processorInstructionSet());
}

}  // namespace
}  // namespace tormil
