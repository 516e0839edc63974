// What a training job tells its observers, and that watching changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "tests/support/working_dir.h"
#include "text/number_format.h"
#include "text/text_writer.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::WorkingDir;

// Event text is compared byte for byte with the log, so the error goes through formatReal;
// std::to_string would round it to six decimals.
std::string real(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// new one; a value outside the four yields "?".
const char* stopName(TrainingStop stop) {
    switch (stop) {
        case TrainingStop::stepLimit:
            return "step limit";
        case TrainingStop::cutoff:
            return "cut-off";
        case TrainingStop::logFailed:
            return "log failed";
        case TrainingStop::cancelled:
            return "cancelled";
    }
    return "?";
}

// Trains the same job twice, first unwatched and then watched, and compares what the two runs left
// behind.
TEST(Observers, SeeStartEveryStepAndFinishAndChangeNoFile) {
    const struct {
        const char* what;
        // Kept as text because both are pasted into the job file; the limit is also compared with
        // the text of the start event.
        std::string limit, cutoff;
        // Number of onStep events expected, which is also the number of log lines.
        int steps;
        TrainingStop stop;
    } cases[] = {
        {"step limit", "7", "0", 7, TrainingStop::stepLimit},
        {"cut-off", "50", "1e9", 1, TrainingStop::cutoff},  // the first error is below it
        // The cut-off is met at the very last step: the cut-off, not the limit.
        {"cut-off at the limit", "1", "1e9", 1, TrainingStop::cutoff},
        {"no step", "0", "0", 0, TrainingStop::stepLimit},
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
        dir.write("out.txt", "0\n1\n1\n0\n");
        dir.write("plain.job", c.limit + " " + c.cutoff +
                                   " 4 2 3 1 in.txt out.txt p.w p.rep p.log 1 0.9 0.9 0.5 0.5\n");
        // The q names are as long as the p names, which is what lets the two reports have equal
        // sizes.
        dir.write("watched.job", c.limit + " " + c.cutoff +
                                     " 4 2 3 1 in.txt out.txt q.w q.rep q.log 1 0.9 0.9 0.5 0.5\n");
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        ASSERT_EQ(testing::trainFromFile("plain.job", generator, console, diagnostics), JobStatus::done);

        std::vector<std::string> events;
        TrainingObservers options;
        options.onStart = [&](const std::string& log, std::int32_t limit) {
            events.push_back("start " + log + " " + std::to_string(limit));
        };
        // Step, tab and error form one log line without its newline.
        options.onStep = [&](std::int32_t step, double error) {
            events.push_back(std::to_string(step) + "\t" + real(error));
        };
        options.onFinish = [&](TrainingStop stop) {
            events.push_back(std::string("finish ") + stopName(stop));
        };
        // The generator still holds the state the plain job left, so equal files also show that
        // this state has no influence.
        ASSERT_EQ(testing::trainFromFile("watched.job", generator, console, diagnostics, {}, options),
                  JobStatus::done);

        // Start first, then one event per log line with its very values, then finish.
        const std::string log = dir.read("q.log");
        std::string logged;
        // Fatal on mismatch, because front(), back() and the loop below need both end events.
        // Seven steps give nine events; no step gives two, and the loop then compares an empty
        // string with an empty log.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(c.steps) + 2) << c.what;
        EXPECT_EQ(events.front(), "start q.log " + c.limit) << c.what;
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            logged += events[i] + "\n";
        }
        EXPECT_EQ(logged, log) << c.what;
        EXPECT_EQ(events.back(), std::string("finish ") + stopName(c.stop)) << c.what;

        // The watched job's files equal the plain one's, the report apart
        // from the names it lists.
        EXPECT_EQ(dir.read("q.log"), dir.read("p.log")) << c.what;
        EXPECT_EQ(dir.read("q.w"), dir.read("p.w")) << c.what;
        // The listed names differ in one letter, so the contents cannot be equal and the sizes
        // stand in for them.
        EXPECT_EQ(dir.read("q.rep").size(), dir.read("p.rep").size()) << c.what;
        EXPECT_EQ(console.contents(), "") << c.what;
    }
}

}  // namespace
}  // namespace tormil
