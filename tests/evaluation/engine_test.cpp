// The fast engine against the reference engine: the result file of an
// evaluation job must be the same bytes whichever engine, instruction set and
// thread count computed it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "evaluation/evaluation_job.h"
#include "job/compute_options.h"
#include "numeric/lane_network.h"
#include "tests/support/data_text.h"
#include "tests/support/job_runner.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"

namespace tormil {
namespace {

using testing::dataText;
using testing::WorkingDir;

// The temperature is text because it goes into the job file as written, so "0" and "-0.8" reach
// the engines through the same reading as any other setting. Zero inputs, hidden units, outputs or
// samples are cases in their own right.
struct Shape {
    int inputs, hidden, outputs, samples;
    const char* temperature;
    bool infinities;
};

// The job and its files are named relative to the current directory, so dir must be alive and
// current here. Each call writes the same y.txt, so the bytes are returned before another run
// replaces them.
std::string evaluate(const WorkingDir& dir, const ComputeOptions& options) {
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    EXPECT_EQ(testing::evaluateFromFile("job.txt", console, diagnostics, options), JobStatus::done)
        << console.contents();
    return dir.read("y.txt");
}

TEST(Engines, EvaluationGivesTheSameBytes) {
    const Shape shapes[] = {
        {2, 4, 1, 4, "1.0", false}, {1, 1, 1, 1, "1.0", false},     {5, 9, 3, 13, "0.7", false},
        {3, 0, 2, 7, "1.0", false}, {0, 3, 2, 5, "1.0", false},     {4, 6, 0, 6, "1.0", false},
        {3, 5, 2, 9, "0", false},   {3, 5, 2, 11, "-0.8", false},   {4, 7, 3, 10, "1.0", true},
        {3, 4, 2, 0, "1.0", false}, {8, 16, 1, 5003, "1.0", false}, {32, 64, 8, 1501, "1.5", true},
    };
    for (const Shape& s : shapes) {
        WorkingDir dir;
        const std::string what = std::to_string(s.inputs) + "-" + std::to_string(s.hidden) + "-" +
                                 std::to_string(s.outputs) + " x " + std::to_string(s.samples) +
                                 " T=" + s.temperature;
        dir.write("job.txt", std::to_string(s.samples) + " " + std::to_string(s.inputs) + " " +
                                 std::to_string(s.hidden) + " " + std::to_string(s.outputs) +
                                 "\nx.txt w.txt y.txt r.txt\n" + s.temperature + "\n");
        // Both layers' weights and biases: 2-4-1 needs 2*4 + 4 + 1*4 + 1 = 17 values, and 3-0-2
        // only its 2 output biases.
        const std::int64_t weights = std::int64_t{s.hidden} * s.inputs + s.hidden +
                                     std::int64_t{s.outputs} * s.hidden + s.outputs;
        dir.write("w.txt", dataText(weights, 5));
        dir.write("x.txt", dataText(std::int64_t{s.samples} * s.inputs, 7, s.infinities ? 5 : 0));
        ComputeOptions reference;
        reference.engine = Engine::reference;
        const std::string expected = evaluate(dir, reference);
        // Guards against agreement on nothing: two runs that left no result would otherwise
        // compare equal. An empty file is right only without samples or without outputs.
        ASSERT_NE(expected, "<missing>") << what;
        if (s.samples > 0 && s.outputs > 0) {
            ASSERT_FALSE(expected.empty()) << what;
        }
        // The reference ran once per shape, and each combination is held to those bytes. Eight
        // threads exceed the four samples of the first shape, so some have no sample of their own.
        for (const InstructionSet isa : availableInstructionSets()) {
            for (const int threads : {1, 3, 8}) {
                ComputeOptions fast;
                fast.isa = isa;
                fast.threads = threads;
                EXPECT_EQ(evaluate(dir, fast), expected)
                    << what << " " << instructionSetName(isa) << " " << threads;
            }
        }
    }
}

}  // namespace
}  // namespace tormil
