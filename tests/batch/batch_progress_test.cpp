// The progress line of jobs run at once: what it counts, the times it
// estimates from the jobs' costs, how it fits a narrow terminal and when it
// is drawn. The clock is passed in, so nothing here waits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "batch/batch_progress.h"
#include "batch/progress.h"
#include "system/terminal_resize.h"
#include "text/cp932.h"

namespace tormil {
namespace {

using namespace std::chrono_literals;
using Clock = BatchProgressMeter::Clock;
using End = BatchProgressMeter::End;

std::size_t columnsOf(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = std::max<std::size_t>(1, utf8SequenceLength(utf8.substr(at)));
        columns += length == 1 ? 1 : 2;
        at += length;
    }
    return columns;
}

BatchProgressState busy() {
    BatchProgressState s;
    s.jobs = 100;
    s.done = 12;
    s.running = 8;
    s.failed = 1;
    s.toCome = 79;
    s.batchSecondsLeft = 192.0;
    s.lastJob = "j0042.txt";
    s.lastJobSecondsLeft = 65.0;
    return s;
}

TEST(BatchProgress, LineCountsTheJobsAndNamesTheOneThatEndsLast) {
    BatchProgressState notRun = busy();
    notRun.notRun = 3;
    notRun.toCome = 76;
    BatchProgressState unknown = busy();
    unknown.batchSecondsLeft = -1.0;
    unknown.lastJob.clear();
    BatchProgressState control = busy();
    control.lastJob = "a\x1b[2Jb";
    const struct {
        BatchProgressState state;
        const char* expected;
    } cases[] = {
        {busy(), "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り 3:12  最後：j0042.txt 残り 1:05"},
        {notRun,
         "完了 12/100  実行中 8  失敗 1  未実行 3  待ち 76  全体の残り 3:12  最後：j0042.txt 残り 1:05"},
        {unknown, "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り --:--"},
        {control, "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り 3:12  最後：a?[2Jb 残り 1:05"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBatchProgressLine(c.state, Encoding::utf8), c.expected);
        EXPECT_EQ(cp932ToUtf8(formatBatchProgressLine(c.state, Encoding::cp932)), c.expected);
    }
}

// The last job goes first, then the jobs to come, the running ones and the
// time left; the jobs done and failed stay while they fit at all.
TEST(BatchProgress, NarrowTerminalKeepsTheJobsDoneAndFailed) {
    const struct {
        std::size_t columns;
        const char* expected;
    } cases[] = {
        {0, "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り 3:12  最後：j0042.txt 残り 1:05"},
        {80, "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り 3:12"},
        {50, "完了 12/100  実行中 8  失敗 1  全体の残り 3:12"},
        {40, "完了 12/100  失敗 1  全体の残り 3:12"},
        {30, "完了 12/100  失敗 1"},
        {10, ""},
    };
    for (const auto& c : cases) {
        const std::string line = formatBatchProgressLine(busy(), Encoding::utf8, c.columns);
        EXPECT_EQ(line, c.expected) << c.columns;
        if (c.columns > 0) {
            EXPECT_LT(columnsOf(line), c.columns);
        }
    }
}

// Ten jobs of cost 100 and 1000 steps each: three run for 10 s, having
// logged 500, 250 and 100 steps, so 85 of the work is done, at 8.5 a second.
// Left: 215 of the running jobs and, without a plan, 7 jobs of the mean
// cost; with a plan of 2000 in all, what it leaves after the 300 started.
// The job that ends last is the one at 10%: 90 s more at its own pace,
// which is the batch's time left when those three are all, or when the rest
// (a plan of 350 in all) would take less at the jobs' rate.
TEST(BatchProgress, TimeLeftComesFromTheWorkDoneAndTheCostToCome) {
    const Clock::time_point t0{};
    const struct {
        std::int32_t jobs;
        double planned;
        double batchLeft;
    } cases[] = {
        {10, -1.0, (215.0 + 700.0) / 8.5},
        {10, 2000.0, (215.0 + 1700.0) / 8.5},
        {3, -1.0, 90.0},
        {10, 350.0, 90.0},
    };
    for (const auto& c : cases) {
        BatchProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8);
        meter.start(c.jobs, c.planned, t0);
        const char* names[] = {"a", "b", "c"};
        for (int j = 0; j < 3; ++j) {
            meter.jobStarted(j, names[j], 100.0, 1000, t0);
        }
        meter.jobSteps(0, 500);
        meter.jobSteps(1, 250);
        meter.jobSteps(2, 100);
        const BatchProgressState s = meter.state(t0 + 10s);
        EXPECT_EQ(s.jobs, c.jobs);
        EXPECT_EQ(s.running, 3);
        EXPECT_EQ(s.toCome, c.jobs - 3);
        EXPECT_EQ(s.done + s.failed + s.notRun, 0);
        EXPECT_NEAR(s.batchSecondsLeft, c.batchLeft, 1e-9);
        EXPECT_EQ(s.lastJob, "c");
        EXPECT_NEAR(s.lastJobSecondsLeft, 90.0, 1e-9);
    }
}

// Jobs end out of turn and settle in list order: one that has finished but
// waits for the jobs before it counts by how it ended, a file that could not
// be renamed at its settling still fails it, and jobs that never started
// (not run, or a job file that could not be read) settle too. At the end
// nothing is running or to come, and no time is left.
TEST(BatchProgress, JobsCountByHowTheyEndedAndSettled) {
    const Clock::time_point t0{};
    BatchProgressMeter meter(ProgressStyle::inPlace, Encoding::utf8);
    meter.start(5, -1.0, t0);
    meter.jobStarted(0, "a", 10.0, 100, t0);
    meter.jobStarted(1, "b", 10.0, 100, t0);
    meter.jobStarted(2, "c", 10.0, 0, t0);  // an evaluation
    meter.jobSteps(1, 100);
    meter.jobFinished(1, true);  // ahead of a
    meter.jobFinished(2, false);
    BatchProgressState s = meter.state(t0 + 1s);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.toCome, 2);
    EXPECT_EQ(s.lastJob, "a");

    meter.jobSettled(0, End::done);  // settled without its own finish
    meter.jobSettled(1, End::failed);  // renaming its files failed
    meter.jobSettled(2, End::failed);
    meter.jobSettled(3, End::notRun);
    meter.jobSettled(4, End::failed);
    s = meter.state(t0 + 2s);
    EXPECT_EQ(s.running, 0);
    EXPECT_EQ(s.toCome, 0);
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(s.failed, 3);
    EXPECT_EQ(s.notRun, 1);
    EXPECT_TRUE(s.lastJob.empty());
    EXPECT_EQ(s.batchSecondsLeft, 0.0);
}

// In place: at once, then at most every interval, cleared for other texts
// and drawn again at the next chance. As lines: the first after the
// interval, each a line of its own with the prefix.
TEST(BatchProgress, DrawnInPlaceAtOnceAndAsLinesAfterTheInterval) {
    const Clock::time_point t0{};
    BatchProgressMeter inPlace(ProgressStyle::inPlace, Encoding::utf8, 250ms);
    EXPECT_EQ(inPlace.draw(t0), "");  // not started
    inPlace.start(4, -1.0, t0);
    const std::string first = inPlace.draw(t0);
    EXPECT_EQ(first, "\r完了 0/4  実行中 0  失敗 0  待ち 4  全体の残り --:--");
    EXPECT_EQ(inPlace.draw(t0 + 100ms), "");
    EXPECT_NE(inPlace.draw(t0 + 300ms), "");
    const std::string cleared = inPlace.clear();
    EXPECT_EQ(cleared, "\r" + std::string(columnsOf(first.substr(1)), ' ') + "\r");
    EXPECT_EQ(inPlace.clear(), "");
    EXPECT_NE(inPlace.draw(t0 + 310ms), "");

    BatchProgressMeter lines(ProgressStyle::lines, Encoding::utf8, 10s);
    lines.start(4, -1.0, t0);
    EXPECT_EQ(lines.draw(t0), "");
    EXPECT_EQ(lines.draw(t0 + 9s), "");
    lines.jobSettled(0, End::done);
    EXPECT_EQ(lines.draw(t0 + 10s), "進捗：完了 1/4  実行中 0  失敗 0  待ち 3  全体の残り --:--\n");
    EXPECT_EQ(lines.draw(t0 + 15s), "");
    EXPECT_NE(lines.draw(t0 + 20s), "");
    EXPECT_EQ(lines.clear(), "");
}

// The display asks the terminal's width before each drawing of the batch's
// line, so a resized terminal gets a line that fits from the next drawing on,
// with blanks only to its new edge over a wider line before.
TEST(BatchProgress, DisplayDrawsAtTheTerminalsWidthNow) {
    TextWriter terminal = TextWriter::memory(Encoding::utf8);
    std::size_t width = 200;
    ProgressDisplay progress(terminal, ProgressStyle::inPlace, [&] { return width; });
    progress.startBatch(3, -1.0);
    progress.batchJobStarted(0, "a-rather-long-name.job", 10.0, 100);
    progress.batchJobSteps(0, 50);
    progress.drawBatch();
    const std::string wide = terminal.contents();
    ASSERT_EQ(wide.rfind('\r', 0), 0u);
    EXPECT_GT(columnsOf(wide.substr(1)), 40u) << wide;
    width = 40;
    std::string narrow;
    // The next drawing is due a redraw interval later.
    for (int tries = 0; tries < 100 && narrow.empty(); ++tries) {
        std::this_thread::sleep_for(10ms);
        progress.drawBatch();
        narrow = terminal.contents().substr(wide.size());
    }
    ASSERT_FALSE(narrow.empty());
    EXPECT_LT(columnsOf(narrow.substr(1)), 40u) << narrow;
    EXPECT_EQ(narrow.find("完了 0/3"), 1u) << narrow;
    progress.close();
    const std::string closed = terminal.contents().substr(wide.size() + narrow.size());
    EXPECT_EQ(closed, "\r" + std::string(closed.size() - 2, ' ') + "\r");
    EXPECT_LT(closed.size() - 2, 40u);
}

// A resize is noted when the signal comes, once; a line shown in place is
// then drawn again at once at the new width, the batch's and a job's alike,
// where the same width waits for the interval.
TEST(BatchProgress, AResizeRedrawsAtOnceAtTheNewWidth) {
#ifndef _WIN32
    {
        const TerminalResizes resizes;
        takeTerminalResize();
        std::raise(SIGWINCH);
        EXPECT_TRUE(takeTerminalResize());
        EXPECT_FALSE(takeTerminalResize());
    }
#endif
    const Clock::time_point t0{};
    BatchProgressMeter batch(ProgressStyle::inPlace, Encoding::utf8, 250ms);
    batch.setColumns(200);
    batch.start(3, -1.0, t0);
    batch.jobStarted(0, "a-rather-long-name.job", 10.0, 100, t0);
    ASSERT_GT(columnsOf(batch.draw(t0).substr(1)), 40u);
    batch.setColumns(200);
    EXPECT_EQ(batch.draw(t0 + 10ms), "");
    batch.setColumns(40);
    const std::string narrow = batch.draw(t0 + 20ms);
    ASSERT_FALSE(narrow.empty());
    EXPECT_LT(columnsOf(narrow.substr(1)), 40u) << narrow;
    EXPECT_EQ(batch.draw(t0 + 30ms), "");

    ProgressMeter job(ProgressStyle::inPlace, Encoding::utf8, 250ms);
    job.setColumns(200);
    job.startJob(1, 2, "a-rather-long-name.job", 1000, t0);
    ASSERT_GT(columnsOf(job.step(1, 0.5, t0).substr(1)), 60u);
    job.setColumns(200);
    EXPECT_EQ(job.step(2, 0.5, t0 + 10ms), "");
    job.setColumns(40);
    const std::string line = job.step(3, 0.5, t0 + 20ms);
    ASSERT_FALSE(line.empty());
    EXPECT_LT(columnsOf(line.substr(1)), 40u) << line;
    EXPECT_EQ(job.step(4, 0.5, t0 + 30ms), "");

    // The display asks the width again when a resize is noted.
    TextWriter terminal = TextWriter::memory(Encoding::utf8);
    std::size_t width = 200;
    int asked = 0;
    ProgressDisplay progress(terminal, ProgressStyle::inPlace, [&] {
        ++asked;
        return width;
    });
    progress.startBatch(3, -1.0);
    progress.batchJobStarted(0, "a-rather-long-name.job", 10.0, 100);
    progress.drawBatch();
    const int before = asked;
    const std::size_t drawn = terminal.contents().size();
    width = 40;
    noteTerminalResize();
    progress.drawBatch();
    EXPECT_EQ(asked, before + 1);
    const std::string redrawn = terminal.contents().substr(drawn);
    ASSERT_FALSE(redrawn.empty());
    EXPECT_LT(columnsOf(redrawn.substr(1)), 40u) << redrawn;
}

}  // namespace
}  // namespace tormil
