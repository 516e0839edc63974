#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "text/console_encoding.h"

namespace tormil {

enum class ProgressStyle;

// The progress line of a batch that runs several jobs at once (--jobs), on
// standard error only, drawn as a single job's line is (batch/progress.h):
// in place on a terminal, or as a plain line now and then without one.

// What one drawing of the batch's line shows.
struct BatchProgressState {
    std::int32_t jobs = 0;     // in the batch
    std::int32_t done = 0;     // ended well (a job skipped by --resume among them)
    std::int32_t running = 0;
    std::int32_t failed = 0;
    std::int32_t notRun = 0;   // --keep-going: a file they read was to come from a failed job
    std::int32_t toCome = 0;   // not started yet
    double batchSecondsLeft = -1.0;  // not known: negative or not finite
    // The running job that will end last, and its own time left; empty: none
    // is known.
    std::string lastJob;
    double lastJobSecondsLeft = -1.0;
};

// The line, in the console's encoding, e.g. (in UTF-8)
//   "完了 12/100  実行中 8  失敗 1  待ち 79  全体の残り 3:12  最後：j0042.txt 残り 1:05"
// "未実行 N" comes after the failures when there are any; unknown times show
// as "--:--", and no last job when none is known. The name is shown as
// progressName shows it.
//
// columns: when not 0, the line takes fewer columns than this, as
// formatProgressLine's does: the last job goes first, then the jobs to come,
// the running ones, those not run and the batch's time left; the jobs done
// and failed stay, and when even they do not fit the line is empty.
std::string formatBatchProgressLine(const BatchProgressState& state, Encoding encoding,
                                    std::size_t columns = 0);

// Follows the jobs of a batch run at once, and decides when the line is
// drawn and what bytes draw or clear it, as ProgressMeter does for one job
// (the same intervals: at most every 250 ms in place, every 10 s as lines,
// the first line after 10 s). The caller passes the clock's time, so the
// logic can be checked without waiting.
//
// The time left is the work left over the rate of the work done so far, in
// the cost the plan of shards gives a job (shard/shard_plan.h: steps x
// samples x weights for training, samples x weights for an evaluation):
// - a running training job has done its cost times the steps it has logged
//   over its step limit, an evaluation nothing until it ends, when it has
//   done it all (a training job, the steps it logged);
// - the jobs to come cost, together, what the plan's cost of the whole batch
//   leaves (a shard's run), or else the mean cost of the jobs started so far
//   each, as a job file is read only as its turn nears;
// - a running job's own time left is its elapsed time times the part of its
//   steps still to come over the part done, or before it has logged a step,
//   its cost over its share of the rate;
// - the batch's is never less than that of the running job that ends last,
//   and is that when no job is to come (the jobs' rate does not carry over
//   to the one left running alone).
// Like a single job's, the times are to the step limits, which the cut-off
// may make shorter.
class BatchProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;
    enum class End { done, failed, notRun };

    BatchProgressMeter(ProgressStyle style, Encoding encoding, Clock::duration interval);
    // With the style's own interval (ProgressMeter's).
    BatchProgressMeter(ProgressStyle style, Encoding encoding);

    // The terminal's width; see ProgressMeter::setColumns (a line shown in
    // place is drawn again at the next draw() when it changes).
    void setColumns(std::size_t columns);

    // The batch of `jobs` jobs starts at now; plannedCost is the cost of all
    // of them when a plan gives it (a shard's run), negative otherwise.
    void start(std::int32_t jobs, double plannedCost, Clock::time_point now);
    // Job index (from 0) starts: its cost, and for training its step limit
    // (0 otherwise).
    void jobStarted(std::int32_t index, const std::string& jobFile, double cost,
                    std::int32_t maxSteps, Clock::time_point now);
    // The steps a running training job has logged so far.
    void jobSteps(std::int32_t index, std::int32_t steps);
    // The job's run has ended, well or not; it has not settled yet (a job
    // run ahead of its turn waits for the jobs before it).
    void jobFinished(std::int32_t index, bool well);
    // The job has settled, in list order: it ended well, failed (a file
    // that could not be renamed fails a job whose run ended well), or was
    // not run. A job that never started (its job file could not be read, it
    // was not run) settles too.
    void jobSettled(std::int32_t index, End end);

    BatchProgressState state(Clock::time_point now) const;
    // Whether draw() at now would draw.
    bool due(Clock::time_point now) const;
    // The bytes to write: in place, "\r", the line and blanks over what is
    // left of a wider previous one; as lines, "進捗：", the line and "\n"; or
    // nothing when it is not yet time or the batch has not started.
    std::string draw(Clock::time_point now);
    // Bytes that blank a line drawn in place and return to its start, or
    // nothing when none is shown. A line that was cleared is drawn again at
    // the next draw(), whatever the interval, so that texts written between
    // (the jobs' summaries) do not keep it away.
    std::string clear();

  private:
    // A job that has started and not yet settled.
    struct Job {
        std::string jobFile;
        double cost = 0.0;
        std::int32_t maxSteps = 0;
        std::int32_t steps = 0;
        Clock::time_point start{};
        bool finished = false;
        bool well = false;
    };
    // The part of its work the job has done, from 0 to 1.
    static double partDone(const Job& job);

    ProgressStyle style_;
    Encoding encoding_;
    Clock::duration interval_;
    std::size_t columns_ = 0;
    bool started_ = false;
    std::int32_t jobs_ = 0;
    double plannedCost_ = -1.0;
    Clock::time_point start_{};
    Clock::time_point lastDrawn_{};
    bool drawn_ = false;
    std::size_t shownColumns_ = 0;
    // Only the jobs between their start and their settling are kept, so
    // that the meter's memory does not grow with the batch.
    std::map<std::int32_t, Job> open_;
    std::int32_t seen_ = 0;  // jobs started or settled
    std::int32_t done_ = 0;  // settled, by how
    std::int32_t failed_ = 0;
    std::int32_t notRun_ = 0;
    std::int32_t startedCount_ = 0;
    double startedCost_ = 0.0;  // of every job started
    double workDone_ = 0.0;     // by the jobs whose runs have finished
};

}  // namespace tormil
