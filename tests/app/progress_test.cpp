// The progress line: its text, when it is redrawn and how it is cleared. The
// clock is passed in, so nothing here waits or depends on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "app/progress.h"

namespace tormil {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

// The time left is the remaining steps divided by the rate, rounded up: 3800 / 8310.4 is about
// 0.46 s and shows as 0:01, and 99990 / 9 = 11110 s shows as 3:05:10. A rate of 9.0 keeps one
// decimal, while 50 has none.
TEST(Progress, LineShowsJobStepErrorRateAndTimeLeft) {
    // Serves as an error and as a rate. The error is printed in the older Microsoft runtime's
    // spelling, like the three-digit exponent in e-007. A rate that is not a number is treated
    // like zero: no speed and no time can be given.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::int32_t job, jobs, step, maxSteps;
        double error, rate;
        const char* expected;
    } cases[] = {
        {1, 3, 1200, 5000, 0.0123456789, 8310.4,
         "job 1/3  step 1200/5000  error 0.0123457  8310 steps/s  0:01 left"},
        // 3800 steps left at 2.5 steps/s: 1520 s.
        {2, 2, 200, 4000, 0.5, 2.5, "job 2/2  step 200/4000  error 0.5  2.5 steps/s  25:20 left"},
        {1, 1, 10, 100000, 1.5e-7, 9.0,
         "job 1/1  step 10/100000  error 1.5e-007  9.0 steps/s  3:05:10 left"},
        {1, 1, 100, 100, 0.25, 1000.0,
         "job 1/1  step 100/100  error 0.25  1000 steps/s  0:00 left"},
        {1, 1, 1, 100, nan, 50.0, "job 1/1  step 1/100  error 1.#QNAN  50 steps/s  0:02 left"},
        {1, 1, 1, 100, 0.3, 0.0, "job 1/1  step 1/100  error 0.3  -- steps/s  --:-- left"},
        {1, 1, 1, 100, 0.3, nan, "job 1/1  step 1/100  error 0.3  -- steps/s  --:-- left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatProgressLine(c.job, c.jobs, c.step, c.maxSteps, c.error, c.rate),
                  c.expected);
    }
}

// Rounding comes before the split into minutes, so 59.5 becomes 60 and shows as 1:00, not 0:60.
// Hours are not turned into days: 90061 = 25 * 3600 + 60 + 1. A negative duration stands for an
// unknown one.
TEST(Progress, DurationsRoundUp) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0.0, "0:00"},     {0.2, "0:01"},       {59.0, "0:59"},      {59.5, "1:00"},
        {3599.0, "59:59"}, {3600.0, "1:00:00"}, {90061, "25:01:01"}, {-1.0, "--:--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds), c.expected) << c.seconds;
    }
}

TEST(Progress, RedrawsAtFirstStepThenAtMostOncePerInterval) {
    ProgressMeter meter(250ms);
    const Clock::time_point t0{};
    meter.startJob(1, 2, 1000, t0);
    // The first step shows at once, whatever the interval.
    EXPECT_NE(meter.step(1, 0.5, t0 + 1ms), "");
    // Steps within the interval of that redraw show nothing...
    for (int k = 2; k <= 100; ++k) {
        // The last of these steps comes at 201 ms, which is 200 ms after the drawing at 1 ms and
        // so still inside the interval.
        EXPECT_EQ(meter.step(k, 0.4, t0 + 1ms + k * 2ms), "") << k;
    }
    // ...and the first one at or past it redraws, counting from the redraw.
    EXPECT_EQ(meter.step(101, 0.3, t0 + 250ms), "");
    // 251 ms is exactly 250 ms after the first drawing, so the limit itself already counts as due;
    // the step at 250 ms was 1 ms early.
    const std::string drawn = meter.step(102, 0.3, t0 + 251ms);
    EXPECT_EQ(drawn.substr(0, 1), "\r");
    EXPECT_NE(drawn.find("step 102/1000"), std::string::npos) << drawn;
    EXPECT_EQ(meter.step(103, 0.3, t0 + 400ms), "");
    // The interval now runs from the drawing at 251 ms, which makes 501 ms the next time due.
    EXPECT_NE(meter.step(104, 0.3, t0 + 501ms), "");
}

TEST(Progress, RateCountsFromTheJobsStart) {
    ProgressMeter meter(250ms);
    // The start lies 10 s past the clock's zero, so a rate measured from zero would show up: 2000
    // steps in 12 s are about 167 a second, not 1000.
    const Clock::time_point t0 = Clock::time_point{} + 10s;
    meter.startJob(1, 1, 10000, t0);
    meter.step(1, 0.5, t0 + 1ms);
    // 2000 steps in 2 s: 1000 steps/s, 8000 left: 8 s.
    const std::string drawn = meter.step(2000, 0.1, t0 + 2s);
    EXPECT_NE(drawn.find("1000 steps/s  0:08 left"), std::string::npos) << drawn;
    // A new job restarts the count and the clock.
    meter.startJob(2, 2, 100, t0 + 5s);
    // 10 steps in the one second since this job's start give 10 steps/s, and the 90 left take 9 s.
    const std::string next = meter.step(10, 0.2, t0 + 6s);
    EXPECT_NE(next.find("job 2/2  step 10/100"), std::string::npos) << next;
    EXPECT_NE(next.find("10 steps/s  0:09 left"), std::string::npos) << next;
}

TEST(Progress, ShorterLineBlanksTheRestAndClearLeavesNothing) {
    // With an interval of zero each step draws, so the two lines below follow each other directly.
    ProgressMeter meter(0ms);
    const Clock::time_point t0{};
    EXPECT_EQ(meter.clear(), "");  // nothing shown yet
    meter.startJob(1, 1, 100000, t0);
    const std::string longLine = meter.step(99999, 0.123456, t0 + 1s);
    // The step is the same and the rate still has five digits, so only the error gets shorter: 0.5
    // is five characters less than 0.123456, and five blanks must cover the old ones.
    const std::string shortLine = meter.step(99999, 0.5, t0 + 2s);
    // Both cover the same width: the shorter one pads with blanks.
    EXPECT_EQ(shortLine.size(), longLine.size());
    EXPECT_EQ(shortLine.find("\n"), std::string::npos);
    EXPECT_EQ(shortLine.back(), ' ');
    const std::string cleared = meter.clear();
    // The drawn text's size includes its leading carriage return, hence one blank fewer. The
    // closing return puts the cursor back at the start of the emptied line.
    EXPECT_EQ(cleared, "\r" + std::string(longLine.size() - 1, ' ') + "\r");
    EXPECT_EQ(meter.clear(), "");
}

TEST(Progress, NarrowTerminalGetsTheLineCutShortOfItsWidth) {
    for (std::size_t columns : {40u, 10u, 2u}) {
        ProgressMeter meter(0ms);
        meter.setColumns(columns);
        meter.startJob(1, 1, 1000, Clock::time_point{});
        const std::string drawn = meter.step(5, 0.5, Clock::time_point{} + 1s);
        // The line gets one column less than the terminal has, as filling the last one can make a
        // terminal wrap and a carriage return would then no longer reach the line's start. With 2
        // columns a single character is left.
        EXPECT_EQ(drawn, "\r" + formatProgressLine(1, 1, 5, 1000, 0.5, 5.0).substr(0, columns - 1))
            << columns;
        EXPECT_EQ(meter.clear(), "\r" + std::string(columns - 1, ' ') + "\r") << columns;
    }
}

TEST(Progress, ObserversDrawOnTheTerminalWriterAndClearAtTheEnd) {
    TextWriter terminal = TextWriter::memory();
    TerminalProgress progress(terminal, 0);
    TrainingObservers options;
    int earlierSteps = 0;
    // Set before observe is called, which has to keep a handler it finds and call it as well as
    // its own; the count of 1 below proves that.
    options.onStep = [&](std::int32_t, double) { ++earlierSteps; };
    progress.observe(options, 2, 5);
    // The start brings the number of steps, shown as the 50 in step 1/50, so it has to come before
    // the first step.
    options.onStart("log.txt", 50);
    options.onStep(1, 0.25);
    EXPECT_EQ(earlierSteps, 1);
    const std::string shown = terminal.contents();
    // A search backwards from position 0 can match only at the start. The rest of the line is left
    // out because no time is passed in here, so its rate cannot be foretold.
    EXPECT_EQ(shown.rfind("\rjob 2/5  step 1/50  error 0.25  ", 0), 0u) << shown;
    options.onFinish();
    const std::string all = terminal.contents();
    const std::string clearing = all.substr(shown.size());
    EXPECT_EQ(clearing, "\r" + std::string(shown.size() - 1, ' ') + "\r");
    // Clearing again adds nothing.
    progress.clear();
    EXPECT_EQ(terminal.contents(), all);
}

}  // namespace
}  // namespace tormil
