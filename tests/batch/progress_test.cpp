// The progress display: its text, when it is drawn, how it fits a narrow
// terminal and how it is cleared. The clock is passed in, so nothing here
// waits or depends on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "batch/progress.h"
#include "text/cp932.h"
#include "text/texts.h"

namespace tormil {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

ProgressState state(std::int32_t job, std::int32_t jobs, const std::string& jobFile,
                    std::int32_t step, std::int32_t maxSteps, double error, double rate,
                    double jobLeft, double batchLeft) {
    ProgressState s;
    s.job = job;
    s.jobs = jobs;
    s.jobFile = jobFile;
    s.step = step;
    s.maxSteps = maxSteps;
    s.meanError = error;
    s.stepsPerSecond = rate;
    s.jobSecondsLeft = jobLeft;
    s.batchSecondsLeft = batchLeft;
    return s;
}

// The columns a UTF-8 text of the program takes on a terminal: one for each
// ASCII character, two for each other, which are full-width (checked below).
std::size_t columnsOf(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(utf8.substr(at)));
        columns += length == 1 ? 1 : 2;
        at += length;
    }
    return columns;
}

const ProgressState kBusy = state(1, 3, "a.job", 1200, 5000, 0.0123456789, 8310.4, 0.457, 4.2);

TEST(Progress, LineShowsJobNameStepErrorRateAndTimesLeft) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        ProgressState state;
        const char* expected;
    } cases[] = {
        {kBusy, "[1/3] a.job  学習 1200/5000 回  誤差 0.0123457  8310 回/秒  残り 0:01  全体の残り 0:05"},
        // A batch of one job has no time left of its own.
        {state(1, 1, "b.job", 10, 100000, 1.5e-7, 9.0, 11110.0, 11110.0),
         "[1/1] b.job  学習 10/100000 回  誤差 1.5e-007  9.0 回/秒  残り 3:05:10"},
        {state(2, 2, "c.job", 200, 4000, 0.5, 2.54, 1520.0, 1520.0),
         "[2/2] c.job  学習 200/4000 回  誤差 0.5  2.5 回/秒  残り 25:20  全体の残り 25:20"},
        {state(1, 2, "d", 1, 100, nan, 50.0, 1.98, 100.0),
         "[1/2] d  学習 1/100 回  誤差 -1.#IND  50 回/秒  残り 0:02  全体の残り 1:40"},
        // Not yet known.
        {state(1, 2, "e", 1, 100, 0.3, 0.0, -1.0, nan),
         "[1/2] e  学習 1/100 回  誤差 0.3  -- 回/秒  残り --:--  全体の残り --:--"},
        {state(1, 1, "e", 1, 100, 0.3, nan, nan, nan),
         "[1/1] e  学習 1/100 回  誤差 0.3  -- 回/秒  残り --:--"},
        // A name cannot move the cursor or clear the screen.
        {state(1, 1, "x\r\x1b[2J\x7fy", 5, 10, 0.25, 100.0, 0.05, 0.05),
         "[1/1] x??[2J?y  学習 5/10 回  誤差 0.25  100 回/秒  残り 0:01"},
        {state(2, 5, "", 5, 10, 0.25, 100.0, 0.05, 0.05),
         "[2/5]  学習 5/10 回  誤差 0.25  100 回/秒  残り 0:01  全体の残り 0:01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatProgressLine(c.state, Encoding::utf8), c.expected);
        // The CP932 console gets the same line in its own bytes.
        EXPECT_EQ(cp932ToUtf8(formatProgressLine(c.state, Encoding::cp932)), c.expected);
    }
}

TEST(Progress, DurationsRoundUp) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0.0, "0:00"},     {0.2, "0:01"},       {59.0, "0:59"},      {59.5, "1:00"},
        {3599.0, "59:59"}, {3600.0, "1:00:00"}, {90061, "25:01:01"}, {-1.0, "--:--"},
        {std::numeric_limits<double>::infinity(), "--:--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds), c.expected) << c.seconds;
    }
}

// A narrow terminal loses the rate first, then the name, the job's number,
// the step and the batch's time left; the error and the job's time left stay
// as long as they fit at all. The full line of kBusy takes 86 columns, and a
// line must take fewer than the terminal has.
TEST(Progress, NarrowTerminalDropsTheLeastUsefulFieldsFirst) {
    const std::string full =
        "[1/3] a.job  学習 1200/5000 回  誤差 0.0123457  8310 回/秒  残り 0:01  全体の残り 0:05";
    const std::string noRate =
        "[1/3] a.job  学習 1200/5000 回  誤差 0.0123457  残り 0:01  全体の残り 0:05";
    const std::string noName = "[1/3]  学習 1200/5000 回  誤差 0.0123457  残り 0:01  全体の残り 0:05";
    const std::string noJob = "学習 1200/5000 回  誤差 0.0123457  残り 0:01  全体の残り 0:05";
    const std::string noStep = "誤差 0.0123457  残り 0:01  全体の残り 0:05";
    const std::string least = "誤差 0.0123457  残り 0:01";
    const struct {
        std::size_t columns;
        std::string expected;
    } cases[] = {
        {0, full},    {200, full},  {87, full},   {86, noRate}, {75, noRate},
        {74, noName}, {69, noName}, {68, noJob},  {62, noJob},  {61, noStep},
        {43, noStep}, {42, least},  {26, least},  {25, ""},     {1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatProgressLine(kBusy, Encoding::utf8, c.columns), c.expected) << c.columns;
        const std::string cp932 = formatProgressLine(kBusy, Encoding::cp932, c.columns);
        EXPECT_EQ(cp932ToUtf8(cp932), c.expected) << c.columns;
        if (c.columns > 0) {
            // A CP932 line takes as many columns as it has bytes.
            EXPECT_LT(cp932.size(), c.columns);
        }
    }
    // Early in a job the step is judged at its limit's width: it does not
    // show at first only to vanish as the count grows.
    ProgressState early = kBusy;
    early.step = 1;
    EXPECT_EQ(formatProgressLine(early, Encoding::utf8, 61), noStep);
    EXPECT_EQ(formatProgressLine(early, Encoding::utf8, 62),
              "学習 1/5000 回  誤差 0.0123457  残り 0:01  全体の残り 0:05");
}

// The line's texts count their columns by their CP932 bytes, which holds only
// while every non-ASCII character in them is full-width.
TEST(Progress, TextsAreFullWidthSoTheirCP932BytesAreTheirColumns) {
    for (const Text* text :
         {&texts::progressLinePrefix, &texts::progressSteps, &texts::progressStepsUnit,
          &texts::progressError, &texts::progressRateUnit, &texts::progressJobLeft,
          &texts::progressBatchLeft}) {
        const std::string_view utf8 = text->utf8;
        for (std::size_t at = 0; at < utf8.size();) {
            const std::size_t length = utf8SequenceLength(utf8.substr(at));
            ASSERT_GT(length, 0u) << utf8;
            char32_t c = length == 1 ? static_cast<unsigned char>(utf8[at])
                                     : static_cast<unsigned char>(utf8[at]) & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
            }
            // CJK punctuation, kana, CJK ideographs, full-width forms.
            const bool wide = (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                              (c >= 0xFF01 && c <= 0xFF60);
            EXPECT_TRUE(c < 0x80 || wide) << utf8 << " has U+" << std::hex << +c;
            at += length;
        }
        EXPECT_EQ(text->cp932.size(), columnsOf(utf8)) << utf8;
    }
}

TEST(Progress, InPlaceDrawsAtTheFirstStepThenAtMostOncePerInterval) {
    ProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8, 250ms);
    const Clock::time_point t0{};
    meter.startJob(1, 2, "a.job", 1000, t0);
    // The first step shows at once, whatever the interval.
    EXPECT_NE(meter.step(1, 0.5, t0 + 1ms), "");
    // Steps within the interval of that drawing show nothing...
    for (int k = 2; k <= 100; ++k) {
        EXPECT_EQ(meter.step(k, 0.4, t0 + 1ms + k * 2ms), "") << k;
    }
    // ...and the first one at or past it draws, counting from the drawing.
    EXPECT_EQ(meter.step(101, 0.3, t0 + 250ms), "");
    const std::string drawn = meter.step(102, 0.3, t0 + 251ms);
    EXPECT_EQ(drawn.rfind("\r[1/2] a.job  学習 102/1000 回  誤差 0.3  ", 0), 0u) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    EXPECT_EQ(meter.step(103, 0.3, t0 + 400ms), "");
    EXPECT_NE(meter.step(104, 0.3, t0 + 501ms), "");
    // The default is the redraw interval.
    ProgressMeter byDefault(ProgressStyle::inPlace, Encoding::utf8);
    byDefault.startJob(1, 1, "a.job", 1000, t0);
    EXPECT_NE(byDefault.step(1, 0.5, t0), "");
    EXPECT_EQ(byDefault.step(2, 0.5, t0 + ProgressMeter::kRedrawInterval - 1ms), "");
    EXPECT_NE(byDefault.step(3, 0.5, t0 + ProgressMeter::kRedrawInterval), "");
}

// Without a terminal: nothing until the interval has passed since the job
// began, then one plain line per interval, never a carriage return, never
// cut to a width.
TEST(Progress, LinesComeOnlyAfterTheIntervalAndEndInANewline) {
    for (const Clock::duration interval : {Clock::duration(ProgressMeter::kLineInterval),
                                           Clock::duration(3s)}) {
        ProgressMeter meter(ProgressStyle::lines, Encoding::utf8, interval);
        meter.setColumns(20);
        const Clock::time_point t0 = Clock::time_point{} + 100s;
        meter.startJob(1, 1, "a.job", 100000, t0);
        std::string written;
        std::int32_t step = 0;
        for (Clock::duration t{}; t < interval; t += 10ms) {
            written += meter.step(++step, 0.5, t0 + t);
        }
        EXPECT_EQ(written, "");
        // At the interval: steps so far over the time so far.
        const std::string first = meter.step(++step, 0.25, t0 + interval);
        const double seconds = std::chrono::duration<double>(interval).count();
        ProgressState expected = state(1, 1, "a.job", step, 100000, 0.25, step / seconds,
                                       (100000 - step) / (step / seconds), 0.0);
        EXPECT_EQ(first, "進捗：" + formatProgressLine(expected, Encoding::utf8) + "\n");
        EXPECT_EQ(first.find('\r'), std::string::npos);
        EXPECT_EQ(meter.step(++step, 0.25, t0 + interval + interval / 2), "");
        EXPECT_EQ(meter.step(++step, 0.25, t0 + 2 * interval - 1ms), "");
        const std::string second = meter.step(++step, 0.2, t0 + 2 * interval);
        EXPECT_EQ(second.rfind("進捗：[1/1] a.job  学習 ", 0), 0u) << second;
        EXPECT_EQ(second.back(), '\n');
        // Nothing is on a terminal to clear.
        EXPECT_EQ(meter.clear(), "");
    }
    // The default is the line interval, and a CP932 console gets CP932.
    ProgressMeter byDefault(ProgressStyle::lines, Encoding::cp932);
    byDefault.startJob(1, 1, "a.job", 100, Clock::time_point{});
    EXPECT_EQ(byDefault.step(1, 0.5, Clock::time_point{} + ProgressMeter::kLineInterval - 1ms), "");
    const std::string line = byDefault.step(2, 0.5, Clock::time_point{} + ProgressMeter::kLineInterval);
    EXPECT_EQ(line.rfind(std::string(texts::progressLinePrefix.cp932), 0), 0u);
}

TEST(Progress, TimesLeftOfTheJobAndOfTheBatch) {
    ProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8, 250ms);
    const Clock::time_point t0 = Clock::time_point{} + 10s;
    meter.startJob(1, 3, "a.job", 10000, t0);
    meter.step(1, 0.5, t0 + 1ms);
    // 2000 steps in 2 s: 1000 steps/s, 8000 left: 8 s. No job is done yet,
    // so each of the two after it is taken to last as long as this one:
    // 2 s + 8 s.
    const std::string drawn = meter.step(2000, 0.1, t0 + 2s);
    EXPECT_NE(drawn.find("1000 回/秒  残り 0:08  全体の残り 0:28"), std::string::npos) << drawn;
    // Once jobs are done, their mean counts instead.
    meter.jobDone(4.0);
    meter.jobDone(6.0);
    meter.startJob(2, 3, "b.job", 100, t0 + 5s);
    const std::string next = meter.step(10, 0.2, t0 + 6s);
    EXPECT_EQ(next.rfind("\r[2/3] b.job  学習 10/100 回  ", 0), 0u) << next;
    // 90 steps at 10 steps/s, then one job of 5 s.
    EXPECT_NE(next.find("10 回/秒  残り 0:09  全体の残り 0:14"), std::string::npos) << next;
    // The last job's batch time left is its own.
    meter.startJob(3, 3, "c.job", 100, t0 + 20s);
    const std::string last = meter.step(50, 0.2, t0 + 25s);
    EXPECT_NE(last.find("残り 0:05  全体の残り 0:05"), std::string::npos) << last;
}

TEST(Progress, ShorterLineBlanksTheRestAndClearLeavesNothing) {
    ProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8, 0ms);
    const Clock::time_point t0{};
    EXPECT_EQ(meter.clear(), "");  // nothing shown yet
    meter.startJob(1, 1, "a-long-name.job", 100000, t0);
    const std::string longLine = meter.step(99999, -0.123456, t0 + 1s);
    meter.startJob(1, 1, "a.job", 100000, t0);
    const std::string shortLine = meter.step(9, 0.5, t0 + 2s);
    const ProgressState longState = state(1, 1, "a-long-name.job", 99999, 100000, -0.123456,
                                           99999.0, 1.0 / 99999.0, 0.0);
    const ProgressState shortState = state(1, 1, "a.job", 9, 100000, 0.5, 4.5, 99991 / 4.5, 0.0);
    EXPECT_EQ(longLine, "\r" + formatProgressLine(longState, Encoding::utf8));
    // Blanks cover what the longer one showed, counted in columns: its CP932
    // bytes, not its UTF-8 ones.
    const std::size_t longColumns = formatProgressLine(longState, Encoding::cp932).size();
    const std::size_t shortColumns = formatProgressLine(shortState, Encoding::cp932).size();
    ASSERT_LT(shortColumns, longColumns);
    EXPECT_EQ(shortLine, "\r" + formatProgressLine(shortState, Encoding::utf8) +
                             std::string(longColumns - shortColumns, ' '));
    EXPECT_EQ(meter.clear(), "\r" + std::string(longColumns, ' ') + "\r");
    EXPECT_EQ(meter.clear(), "");
}

TEST(Progress, DisplayDrawsFromObserversClearsAtTheEndAndStopsWhenClosed) {
    TextWriter terminal = TextWriter::memory(Encoding::utf8);
    ProgressDisplay progress(terminal, ProgressStyle::inPlace, {});
    TrainingObservers observers;
    int earlierSteps = 0;
    observers.onStep = [&](std::int32_t, double) { ++earlierSteps; };
    progress.observe(observers, 2, 5, "a.job");
    observers.onStart("log.txt", 50);
    observers.onStep(1, 0.25);
    EXPECT_EQ(earlierSteps, 1);
    const std::string shown = terminal.contents();
    EXPECT_EQ(shown.rfind("\r[2/5] a.job  学習 1/50 回  誤差 0.25  ", 0), 0u) << shown;
    observers.onFinish(TrainingStop::cutoff);
    const std::string all = terminal.contents();
    // The line is blanked over its whole width, and the cursor is back at
    // its start.
    const std::string clearing = all.substr(shown.size());
    EXPECT_EQ(clearing, "\r" + std::string(columnsOf(shown.substr(1)), ' ') + "\r");
    // Clearing again adds nothing.
    progress.clear();
    EXPECT_EQ(terminal.contents(), all);

    // A job that is still running when the program ends: close blanks its
    // line, and nothing is drawn after it.
    TrainingObservers next;
    progress.observe(next, 3, 5, "b.job");
    next.onStart("log.txt", 50);
    next.onStep(1, 0.5);
    const std::string drawn = terminal.contents().substr(all.size());
    EXPECT_EQ(drawn.rfind("\r[3/5] b.job  学習 1/50 回  誤差 0.5  ", 0), 0u) << drawn;
    progress.close();
    EXPECT_EQ(terminal.contents().substr(all.size() + drawn.size()),
              "\r" + std::string(columnsOf(drawn.substr(1)), ' ') + "\r");
    const std::string closed = terminal.contents();
    next.onStep(2, 0.5);
    next.onStep(1000, 0.5);
    next.onFinish(TrainingStop::stepLimit);
    progress.close();
    EXPECT_EQ(terminal.contents(), closed);
}

// A terminal resized between two drawings: the next line, and the blanks
// that wipe out a longer one before it, fit the new width (a line as wide as
// the terminal would wrap and leave a row behind at every redraw), and so
// does the clearing. Grown again, the lines grow with it.
TEST(Progress, AResizedTerminalGetsLinesOfItsNewWidth) {
    ProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8, 0ms);
    const Clock::time_point t0{};
    meter.startJob(3, 7, "a-rather-long-name.job", 100000, t0);
    meter.setColumns(200);
    const std::string wide = meter.step(5000, 0.123456, t0 + 1s);
    ASSERT_GT(columnsOf(wide.substr(1)), 60u);
    for (const std::size_t width : {std::size_t{60}, std::size_t{40}, std::size_t{61}}) {
        meter.setColumns(width);
        const std::string line = meter.step(6000, 0.123456, t0 + 2s);
        ASSERT_EQ(line.rfind('\r', 0), 0u);
        EXPECT_LT(columnsOf(line.substr(1)), width) << line;
        EXPECT_NE(line.find("誤差 0.123456"), std::string::npos) << line;
    }
    meter.setColumns(30);
    const std::string cleared = meter.clear();
    EXPECT_EQ(cleared, "\r" + std::string(cleared.size() - 2, ' ') + "\r");
    EXPECT_LT(cleared.size() - 2, 30u);
    // Grown back, a line no longer needs to leave anything out.
    meter.setColumns(200);
    EXPECT_EQ(meter.step(7000, 0.1, t0 + 3s).find("a-rather-long-name.job"), 7u);

    // The display asks for the width when it draws, and only then.
    TextWriter terminal = TextWriter::memory(Encoding::utf8);
    int asked = 0;
    ProgressDisplay progress(terminal, ProgressStyle::inPlace, [&] {
        ++asked;
        return std::size_t{40};
    });
    TrainingObservers observers;
    progress.observe(observers, 1, 1, "a-rather-long-name.job");
    observers.onStart("log.txt", 100000);
    observers.onStep(1, 0.5);  // the first step draws
    observers.onStep(2, 0.5);  // the next ones come too soon
    observers.onStep(3, 0.5);
    EXPECT_EQ(asked, 1);
    EXPECT_LT(columnsOf(terminal.contents().substr(1)), 40u) << terminal.contents();
}

}  // namespace
}  // namespace tormil
