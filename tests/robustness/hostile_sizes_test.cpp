// Counts near 2^31 and products of counts beyond it. A job asking for that
// much is refused with a message naming it before anything is allocated; the
// tests run such jobs for real, so a job that tried to fill gigabytes, or an
// index that overflowed, would show here as a slow, crashing or failing test.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "evaluation/evaluation_job.h"
#include "job/memory_limit.h"
#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"
#include "text/texts.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::WorkingDir;

constexpr const char* kMax = "2147483647";

std::string refusal(const std::string& jobFile) {
    return std::string(texts::systemError.cp932) + jobFile +
           std::string(texts::arraysTooLarge.cp932);
}

// Counts as they stand in a job file.
struct Counts {
    const char* dataCount;
    const char* inputUnits;
    const char* hiddenUnits;
    const char* outputUnits;
};

const Counts kHostile[] = {
    {kMax, "1", "1", "1"},  // samples near 2^31
    {"0", kMax, "0", "0"},  // one unit count near 2^31, nothing multiplied
    {"1", "1", kMax, "1"},
    {"4", "65536", "65536", "1"},  // a weight matrix of 2^32
    {"46341", "46341", "1", "1"},  // a sample matrix just beyond 2^31
    {kMax, kMax, kMax, kMax},      // a sum that would wrap 64 bits unsaturated
    {"4", "2", "1", "2147483646"},
    // Counts whose training arrays sum to 2^64 + 340536 doubles: a sum kept
    // in 64 bits without saturating wraps to a small job and lets it through.
    {"1895384017", "443048421", "1781793010", "2104575902"},
};

std::string describe(const Counts& c) {
    return std::string(c.dataCount) + " samples, " + c.inputUnits + "-" + c.hiddenUnits + "-" +
           c.outputUnits;
}

TEST(HostileSizes, TrainingJobsAreRefused) {
    for (const Counts& c : kHostile) {
        WorkingDir dir;
        dir.write("in.txt", "0 0 0 1 1 0 1 1");
        dir.write("out.txt", "0 1 1 0");
        dir.write("job.txt", std::string("100 0.001 ") + c.dataCount + " " + c.inputUnits + " " +
                                 c.hiddenUnits + " " + c.outputUnits +
                                 " in.txt out.txt w.txt rep.txt log.txt 1 0.9 0.9 0.5 0.5");
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        EXPECT_EQ(testing::trainFromFile("job.txt", generator, console, diagnostics), JobStatus::failed)
            << describe(c);
        EXPECT_EQ(console.contents(), refusal("job.txt")) << describe(c);
        EXPECT_FALSE(dir.exists("log.txt")) << describe(c);
        EXPECT_FALSE(dir.exists("w.txt")) << describe(c);
    }
}

TEST(HostileSizes, EvaluationJobsAreRefused) {
    for (const Counts& c : kHostile) {
        WorkingDir dir;
        dir.write("x.txt", "1 2 3 4");
        dir.write("w.txt", "0 0 0 0 0 0 0 0 0 0 0 0 0");
        dir.write("job.txt", std::string(c.dataCount) + " " + c.inputUnits + " " + c.hiddenUnits +
                                 " " + c.outputUnits + " x.txt w.txt y.txt r.txt 1");
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        EXPECT_EQ(testing::evaluateFromFile("job.txt", console, diagnostics), JobStatus::failed)
            << describe(c);
        EXPECT_EQ(console.contents(), refusal("job.txt")) << describe(c);
        EXPECT_FALSE(dir.exists("y.txt")) << describe(c);
    }
}

// The tally counts every array of a job, and the limit falls exactly between
// the largest job allowed and the next one.
TEST(HostileSizes, TheLimitIsExact) {
    // 2-k-0 with no sample: inputs 2, hidden k, weights and increments 2 * 2k,
    // hidden biases k, hidden deltas k: 7k + 2 doubles for training.
    const std::uint64_t largest = (kMaxJobDoubles - 2) / 7;
    for (const std::uint64_t hidden : {std::uint64_t{1000}, largest, largest + 1}) {
        TrainingSettings settings;
        settings.shape.inputUnits = 2;
        settings.shape.hiddenUnits = static_cast<std::int32_t>(hidden);
        const TrainingJob n(settings);
        EXPECT_EQ(n.arrayDoubles(), 7 * hidden + 2);
        EXPECT_EQ(jobArraysFit(n.arrayDoubles()), 7 * hidden + 2 <= kMaxJobDoubles) << hidden;
    }
}

TEST(HostileSizes, TalliesSaturateInsteadOfWrapping) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    ArrayTally tally;
    for (int i = 0; i < 8; ++i) {
        tally.add(big, big);
    }
    EXPECT_EQ(tally.doubles(), std::numeric_limits<std::uint64_t>::max());
    tally.add(1);
    EXPECT_EQ(tally.doubles(), std::numeric_limits<std::uint64_t>::max());

    const NetworkShape huge{big, big, big, big};
    TrainingSettings training;
    training.shape = huge;
    EXPECT_FALSE(jobArraysFit(TrainingJob(training).arrayDoubles()));
    EvaluationSettings evaluation;
    evaluation.shape = huge;
    EXPECT_FALSE(jobArraysFit(EvaluationJob(evaluation).arrayDoubles()));
}

// Through the program: the refusal ends the batch with status 1, and the
// job before it keeps its files.
TEST(HostileSizes, ProgramEndsWithStatusOne) {
    testing::ScratchDir dir;
    dir.write("in.txt", "0 0 0 1 1 0 1 1");
    dir.write("out.txt", "0 1 1 0");
    dir.write("a.txt", "10 0 4 2 3 1 in.txt out.txt a.w a.rep a.log 1 0.9 0.9 0.5 0.5");
    dir.write("huge.txt", std::string("10 0 ") + kMax + " " + kMax +
                              " 3 1 in.txt out.txt h.w h.rep h.log 1 0.9 0.9 0.5 0.5");
    dir.write("repeat.txt", "2 a.txt huge.txt");
    const auto run = testing::runProgram(dir.path(), "1\n\n");
    EXPECT_EQ(run.status, 1);
    const std::string message = refusal("huge.txt");
    ASSERT_GE(run.out.size(), message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    EXPECT_EQ(dir.read("a.log").substr(0, 2), "1\t");
    EXPECT_FALSE(dir.exists("h.log"));
}

}  // namespace
}  // namespace tormil
