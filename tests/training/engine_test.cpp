// The fast engine against the reference engine: the learning-status log and
// the weights file of a training job must be the same bytes whichever engine,
// instruction set and thread count computed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "job/compute_options.h"
#include "numeric/lane_network.h"
#include "numeric/random_generator.h"
#include "parallel/worker_pool.h"
#include "tests/support/data_text.h"
#include "tests/support/job_runner.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"
#include "training/error_measure.h"
#include "training/training_job.h"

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
    EXPECT_EQ(testing::trainFromFile("job.txt", generator, console, diagnostics, compute),
              JobStatus::done)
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
        reference.engine = Engine::reference;
        const Files expected = train(dir, reference);
        const std::string what = jobText(s);
        ASSERT_NE(expected.log, "<missing>") << what;
        // A NaN error (no sample, or infinities of both signs in a sum) ends
        // training at its first line; otherwise every step is logged, with an
        // update after each.
        const bool nan = s.samples == 0 || s.infinities;
        const auto lines = std::count(expected.log.begin(), expected.log.end(), '\n');
        EXPECT_EQ(lines, nan ? 1 : s.steps) << what;
        for (const InstructionSet isa : availableInstructionSets()) {
            for (const int threads : {1, 3, 8}) {
                ComputeOptions fast;
                fast.isa = isa;
                fast.threads = threads;
                const Files got = train(dir, fast);
                EXPECT_EQ(got.log, expected.log) << what << instructionSetName(isa) << " " << threads;
                EXPECT_EQ(got.weights, expected.weights)
                    << what << instructionSetName(isa) << " " << threads;
            }
        }
    }
}

// Teacher files of random values with all their digits for the shape, in the
// current directory: in.txt and out.txt.
void writeTeacherFiles(const NetworkShape& shape, std::uint32_t seed) {
    const struct {
        const char* name;
        std::int32_t width;
    } files[] = {{"in.txt", shape.inputUnits}, {"out.txt", shape.outputUnits}};
    for (const auto& file : files) {
        TextWriter out = TextWriter::createFile(file.name);
        out.writeText(dataText(std::int64_t{shape.dataCount} * file.width,
                               seed + static_cast<std::uint32_t>(file.width), 0, 7));
        ASSERT_TRUE(out.close());
    }
}

// A job of the settings with its arrays sized, the teacher data in the
// layout given, read from in.txt and out.txt, and its weights drawn as a job
// draws them, from weights.
std::unique_ptr<TrainingJob> prepareJob(TrainingSettings settings, TeacherData::Layout layout,
                                        RandomGenerator& weights) {
    settings.teacherInputFile = "in.txt";
    settings.teacherOutputFile = "out.txt";
    auto n = std::make_unique<TrainingJob>(settings);
    TextWriter console = TextWriter::memory();
    EXPECT_EQ(n->allocate("job.txt", console, layout), JobStatus::done);
    n->initWeights(weights);
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(ComputeOptions{}, console, console, disk, memory);
    EXPECT_EQ(n->readTeacherFiles(environment), JobStatus::done) << console.contents();
    return n;
}

TrainingSettings settingsOf(const NetworkShape& shape, double temperature) {
    TrainingSettings settings;
    settings.shape = shape;
    settings.temperature = temperature;
    return settings;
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
        WorkingDir dir;
        writeTeacherFiles(c.shape, 17);
        RandomGenerator g;
        const std::unique_ptr<TrainingJob> samples =
            prepareJob(settingsOf(c.shape, c.temperature), TeacherData::Layout::samples, g);
        const double expected = samples->meanError();
        // The same data read into blocks give the same values, to the reference
        // measurement too.
        const std::unique_ptr<TrainingJob> job =
            prepareJob(settingsOf(c.shape, c.temperature), TeacherData::Layout::blocks, g);
        TrainingJob& n = *job;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(n.meanError()),
                  std::bit_cast<std::uint64_t>(expected));
        for (const InstructionSet isa : availableInstructionSets()) {
            for (const int threads : {1, 2, 5}) {
                WorkerPool pool(threads);
                ErrorMeasure fast(n, isa, pool);
                // Twice, so that a second hand-off to the same threads counts too.
                for (int round = 0; round < 2; ++round) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast.measure(n)),
                              std::bit_cast<std::uint64_t>(expected))
                        << c.shape.dataCount << " " << instructionSetName(isa) << " " << threads;
                }
                // The threads of a pool that has already done other work, as
                // a training job's pool has read its files.
                pool.run([](int) {});
                ErrorMeasure again(n, isa, pool);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(again.measure(n)),
                          std::bit_cast<std::uint64_t>(expected))
                    << c.shape.dataCount << " " << instructionSetName(isa) << " " << threads
                    << " after other work";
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
            TrainingSettings settings = settingsOf(c.shape, c.temperature);
            settings.stabilization1 = 0.9;
            settings.stabilization2 = 0.8;
            settings.learningRate1 = 0.5;
            settings.learningRate2 = 0.6;
            settings.maxIterations = c.steps;
            settings.cutoffError = 0.0;
            settings.statusFile = "log.txt";
            writeTeacherFiles(c.shape, 5);
            RandomGenerator g;
            const std::unique_ptr<TrainingJob> job =
                prepareJob(settings, TrainingJob(settings).teacherLayout(compute), g);
            TrainingJob& n = *job;
            TextWriter console = TextWriter::memory();
            OutputSink disk = OutputSink::inTurn();
            MemoryBudget memory(0);
            JobEnvironment environment(compute, console, console, disk, memory);
            EXPECT_EQ(n.train(g, environment), JobStatus::done);
            std::vector<std::uint64_t> bits;
            const WeightSet& w = n.network.weights;
            for (const std::vector<double>* a : {&w.inputHiddenWeights, &w.hiddenBias,
                                                 &w.hiddenOutputWeights, &w.outputBias}) {
                for (const double v : *a) {
                    bits.push_back(std::bit_cast<std::uint64_t>(v));
                }
            }
            return bits;
        };
        ComputeOptions reference;
        reference.engine = Engine::reference;
        const std::vector<std::uint64_t> expected = trained(reference);
        for (const InstructionSet isa : availableInstructionSets()) {
            for (const int threads : {1, 4}) {
                ComputeOptions fast;
                fast.isa = isa;
                fast.threads = threads;
                EXPECT_EQ(trained(fast), expected)
                    << c.shape.inputUnits << "-" << c.shape.hiddenUnits << "-"
                    << c.shape.outputUnits << " x " << c.shape.dataCount << " " << instructionSetName(isa)
                    << " " << threads;
            }
        }
    }
}

TEST(Engines, ThreadsOnlyWhereTheWorkPays) {
    const NetworkShape small{4, 8, 3, 150};
    const NetworkShape large{16, 32, 4, 2000};
    const auto threads = [](int allowed, const NetworkShape& shape, int jobs = 1,
                            Engine engine = Engine::fast) {
        ComputeOptions options;
        options.threads = allowed;
        options.jobsAtOnce = jobs;
        options.engine = engine;
        return threadBudget(forwardDemand(options, shape));
    };
    EXPECT_EQ(threads(8, small), 1);
    EXPECT_EQ(threads(8, large), 8);
    EXPECT_EQ(threads(1, large), 1);
    // Never more threads than blocks of samples.
    EXPECT_EQ(threads(64, {256, 256, 256, 9}), 3);
    EXPECT_EQ(threads(8, {16, 32, 4, 0}), 1);
    // Jobs that run at once share the threads; the reference engine has one.
    EXPECT_EQ(threads(8, large, 3), 2);
    EXPECT_EQ(threads(8, large, 16), 1);
    EXPECT_EQ(threads(8, large, 1, Engine::reference), 1);
}

}  // namespace
}  // namespace tormil
