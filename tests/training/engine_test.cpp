// The fast engine against the reference engine: the learning-status log and
// the weights file of a training job must be the same bytes whichever engine,
// instruction set and thread count computed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "core/compute_options.h"
#include "core/lane_network.h"
#include "core/random_generator.h"
#include "core/text_writer.h"
#include "core/worker_pool.h"
#include "tests/support/data_text.h"
#include "tests/support/working_dir.h"
#include "training/error_measure.h"
#include "training/training_job.h"
#include "training/training_network.h"

namespace tormil {
namespace {

using testing::dataText;
using testing::WorkingDir;

struct Shape {
    int inputs, hidden, outputs, samples;
    const char* temperature;
    int steps;
    bool infinities;  // some inputs are +-infinity, so sums become NaN
};

std::string jobText(const Shape& s) {
    return std::to_string(s.steps) + " 0\n" + std::to_string(s.samples) + " " +
           std::to_string(s.inputs) + " " + std::to_string(s.hidden) + " " +
           std::to_string(s.outputs) + "\nin.txt out.txt w.txt rep.txt log.txt\n" + s.temperature +
           " 0.9 0.8 0.5 0.6\n";
}

struct Files {
    std::string log;
    std::string weights;
};

Files train(const WorkingDir& dir, const ComputeOptions& compute) {
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    RandomGenerator generator;
    TrainingOptions options;
    options.compute = compute;
    EXPECT_EQ(runTrainingJob("job.txt", generator, console, diagnostics, options), JobStatus::done)
        << console.contents();
    return {dir.read("log.txt"), dir.read("w.txt")};
}

TEST(Engines, TrainingGivesTheSameBytes) {
    const Shape shapes[] = {
        {2, 4, 1, 4, "1.0", 200, false},     // one full block
        {1, 1, 1, 1, "1.0", 50, false},      // one sample, three empty lanes
        {5, 9, 3, 13, "0.7", 60, false},     // odd count, units not a multiple of four
        {3, 0, 2, 7, "1.0", 20, false},      // no hidden unit
        {0, 3, 2, 5, "1.0", 20, false},      // no input unit
        {4, 6, 0, 6, "1.0", 5, false},       // no output unit: every error is 0
        {3, 5, 2, 9, "0", 30, false},        // T = 0: steps, infinities, NaN
        {3, 5, 2, 11, "-0.8", 40, false},    // negative T
        {4, 7, 3, 10, "1.0", 30, true},      // infinite inputs, NaN sums
        {3, 4, 2, 0, "1.0", 5, false},       // no sample: 0/0
        {16, 32, 4, 2001, "1.0", 6, false},  // large enough for several threads
    };
    for (const Shape& s : shapes) {
        WorkingDir dir;
        dir.write("job.txt", jobText(s));
        dir.write("in.txt", dataText(s.samples * s.inputs, 11, s.infinities ? 7 : 0, 5));
        dir.write("out.txt", dataText(s.samples * s.outputs, 23, 0, 5));
        ComputeOptions reference;
        reference.engine = ComputeOptions::Engine::reference;
        const Files expected = train(dir, reference);
        const std::string what = jobText(s);
        ASSERT_NE(expected.log, "<missing>") << what;
        // A NaN error (no sample, or infinities of both signs in a sum) ends
        // training at its first line; otherwise every step is logged, with an
        // update after each.
        const bool nan = s.samples == 0 || s.infinities;
        const auto lines = std::count(expected.log.begin(), expected.log.end(), '\n');
        EXPECT_EQ(lines, nan ? 1 : s.steps) << what;
        for (const LaneIsa isa : availableLaneIsas()) {
            for (const int threads : {1, 3, 8}) {
                ComputeOptions fast;
                fast.isa = isa;
                fast.threads = threads;
                const Files got = train(dir, fast);
                EXPECT_EQ(got.log, expected.log) << what << laneIsaName(isa) << " " << threads;
                EXPECT_EQ(got.weights, expected.weights)
                    << what << laneIsaName(isa) << " " << threads;
            }
        }
    }
}

// Gives n the shape and temperature, sizes its arrays, draws its weights as a
// job draws them, from weights, and then its teacher values, from data.
JobStatus prepareNetwork(TrainingNetwork& n, const NetworkShape& shape, double temperature,
                         RandomGenerator& weights, RandomGenerator& data) {
    n.inputUnits = shape.inputUnits;
    n.hiddenUnits = shape.hiddenUnits;
    n.outputUnits = shape.outputUnits;
    n.dataCount = shape.dataCount;
    n.temperature = temperature;
    TextWriter console = TextWriter::memory();
    const JobStatus allocated = n.allocate("job.txt", console);
    if (allocated != JobStatus::done) {
        return allocated;
    }
    n.initWeights(weights);
    for (DataArray* a : {&n.teacherInputs, &n.teacherOutputs}) {
        for (double& v : *a) {
            v = (data.next() - 16384) / 4096.0 + data.next() / 3.0e9;
        }
    }
    return JobStatus::done;
}

// The measurement itself, bit for bit (the log keeps six digits only).
TEST(Engines, FastMeasurementIsMeanErrorBitForBit) {
    const struct {
        NetworkShape shape;
        double temperature;
    } cases[] = {
        {{3, 5, 2, 1}, 1.0}, {{3, 5, 2, 7}, 0.3},      {{7, 13, 5, 30}, -1.5},
        {{2, 4, 3, 9}, 0.0}, {{16, 32, 4, 2001}, 1.0}, {{8, 16, 1, 4099}, 0.9},
    };
    for (const auto& c : cases) {
        TrainingNetwork n;
        RandomGenerator g;
        ASSERT_EQ(prepareNetwork(n, c.shape, c.temperature, g, g), JobStatus::done);
        const double expected = n.meanError();
        for (const LaneIsa isa : availableLaneIsas()) {
            for (const int threads : {1, 2, 5}) {
                ComputeOptions options;
                options.isa = isa;
                options.threads = threads;
                ErrorMeasure fast(n, options);
                // Twice, so that a second hand-off to the same threads counts too.
                for (int round = 0; round < 2; ++round) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.measure(n)),
                              std::bit_cast<std::uint64_t>(expected))
                        << c.shape.dataCount << " " << laneIsaName(isa) << " " << threads;
                }
                // The threads of a pool started beforehand, which has already
                // done other work, as a training job's pool has read its files.
                WorkerPool pool(ErrorMeasure::threadsFor(c.shape, options));
                pool.run([](int) {});
                ErrorMeasure shared(n, options, &pool);
                EXPECT_EQ(shared.threads(), pool.parts());
                EXPECT_EQ(std::bit_cast<std::uint64_t>(shared.measure(n)),
                          std::bit_cast<std::uint64_t>(expected))
                    << c.shape.dataCount << " " << laneIsaName(isa) << " " << threads
                    << " shared";
            }
        }
        n.release();
    }
}

// Whole training runs, weights compared bit for bit (the weights file keeps
// six digits only): the fast engine's update takes the chosen sample's values
// from the measurement instead of computing them again.
TEST(Engines, TrainedWeightsAreTheSameBits) {
    const struct {
        NetworkShape shape;
        double temperature;
        int steps;
    } cases[] = {
        {{2, 4, 1, 4}, 1.0, 300},  {{1, 1, 1, 1}, 1.0, 50},      {{5, 9, 3, 13}, 0.7, 200},
        {{3, 0, 2, 7}, 1.0, 50},   {{0, 3, 2, 5}, 1.0, 50},      {{3, 5, 2, 9}, 0.0, 60},
        {{3, 5, 2, 11}, -0.8, 80}, {{16, 32, 4, 2001}, 1.0, 15},
    };
    for (const auto& c : cases) {
        const auto trained = [&](const ComputeOptions& compute) {
            WorkingDir dir;
            TrainingNetwork n;
            RandomGenerator g;
            RandomGenerator data;
            data.seed(5);
            EXPECT_EQ(prepareNetwork(n, c.shape, c.temperature, g, data), JobStatus::done);
            n.stabilization1 = 0.9;
            n.stabilization2 = 0.8;
            n.learningRate1 = 0.5;
            n.learningRate2 = 0.6;
            n.maxIterations = c.steps;
            n.cutoffError = 0.0;
            n.statusFile = "log.txt";
            TextWriter console = TextWriter::memory();
            TrainingOptions options;
            options.compute = compute;
            EXPECT_EQ(n.train(g, console, options), JobStatus::done);
            std::vector<std::uint64_t> bits;
            for (const std::vector<double>* a :
                 {&n.weights.inputHiddenWeights, &n.weights.hiddenBias,
                  &n.weights.hiddenOutputWeights, &n.weights.outputBias}) {
                for (const double v : *a) {
                    bits.push_back(std::bit_cast<std::uint64_t>(v));
                }
            }
            return bits;
        };
        ComputeOptions reference;
        reference.engine = ComputeOptions::Engine::reference;
        const std::vector<std::uint64_t> expected = trained(reference);
        for (const LaneIsa isa : availableLaneIsas()) {
            for (const int threads : {1, 4}) {
                ComputeOptions fast;
                fast.isa = isa;
                fast.threads = threads;
                EXPECT_EQ(trained(fast), expected)
                    << c.shape.inputUnits << "-" << c.shape.hiddenUnits << "-"
                    << c.shape.outputUnits << " x " << c.shape.dataCount << " " << laneIsaName(isa)
                    << " " << threads;
            }
        }
    }
}

TEST(Engines, ThreadsOnlyWhereTheWorkPays) {
    const NetworkShape small{4, 8, 3, 150};
    const NetworkShape large{16, 32, 4, 2000};
    EXPECT_EQ(threadsWorthUsing(8, small.dataCount, forwardCost(small)), 1);
    EXPECT_EQ(threadsWorthUsing(8, large.dataCount, forwardCost(large)), 8);
    EXPECT_EQ(threadsWorthUsing(1, large.dataCount, forwardCost(large)), 1);
    // Never more threads than blocks of samples.
    EXPECT_EQ(threadsWorthUsing(64, 9, 1 << 20), 3);
    EXPECT_EQ(threadsWorthUsing(8, 0, forwardCost(large)), 1);
}

}  // namespace
}  // namespace tormil
