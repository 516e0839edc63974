#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "batch/batch_progress.h"
#include "text/console_encoding.h"
#include "text/text_writer.h"
#include "training/training_observers.h"

namespace tormil {

// The progress display of a training batch, on standard error only, never in
// a file. On a terminal it is one line redrawn in place with a carriage
// return, so it needs no escape sequences (a Windows console without
// virtual-terminal mode shows it too); without one (a log of a batch run from
// cron, say) it is a plain line now and then, which only shows that the job
// is alive.

// A whole number of seconds as a clock shows it: "m:ss" below an hour,
// "h:mm:ss" from an hour on.
std::string clockText(std::int64_t seconds);

// A time left, as clockText with the seconds rounded up, so that a job that
// still has work left never shows 0:00. A negative or non-finite time, one
// not known, is "--:--".
std::string formatDuration(double seconds);

// What one drawing of the line shows.
struct ProgressState {
    std::int32_t job = 0;   // from 1
    std::int32_t jobs = 0;  // in the batch
    std::string jobFile;
    std::int32_t step = 0;
    std::int32_t maxSteps = 0;
    double meanError = 0.0;
    double stepsPerSecond = 0.0;   // not known: zero, negative or not finite
    double jobSecondsLeft = -1.0;  // to the step limit; not known: negative or not finite
    double batchSecondsLeft = -1.0;
};

// The line, in the console's encoding, e.g. (in UTF-8)
//   "[1/3] a.job  学習 1200/5000 回  誤差 0.0123457  8310 回/秒  残り 0:01  全体の残り 0:05"
// The error is in the six-digit format of the log (an invalid result shows
// as -1.#IND). Steps per second have one decimal below 10. An unknown rate
// shows as "-- 回/秒", unknown times as "--:--". The batch's time left is
// left out of a batch of one job. Bytes of the job file's name below 0x20
// and 0x7F show as '?', so that a name cannot move the cursor.
//
// columns: when not 0, the line takes fewer columns than this (a line as wide
// as the terminal would wrap on some, and a wrapped line cannot be redrawn in
// place). Fields are then left out, the least useful first: the rate, the
// name, the job's number, the step, the batch's time left; the error and the
// job's time left stay, and when even they do not fit the line is empty.
// The step is judged by its width at the step limit, so that it does not
// vanish halfway through a job as its count grows.
// Columns are counted as the CP932 bytes of the texts (every non-ASCII
// character of them is full-width) and the bytes of the name, which is never
// fewer than the columns it takes.
std::string formatProgressLine(const ProgressState& state, Encoding encoding,
                               std::size_t columns = 0);

// How the display is written.
enum class ProgressStyle {
    inPlace,  // a terminal: one line, redrawn with "\r" and blanked at the end
    lines,    // no terminal: a plain line, prefixed "進捗：", ended by "\n"
};

// Decides when the display is drawn and what bytes draw or clear it. The
// caller passes the clock's time, so the logic can be checked without
// waiting.
//
// In place, a job's line is drawn at its first step and then whenever at
// least `interval` has passed since the previous drawing, however fast steps
// come. As lines, the first is written once `interval` has passed since the
// job started, not at once (a short job writes none), and the next ones each
// `interval` after the previous.
//
// The time left of the job is to its step limit at the rate since it began
// (the cut-off may end it sooner). That of the batch adds, for each job after
// it, the mean time of the jobs done (jobDone), or while none is done, this
// job's own time so far and to come. It knows no more than that, since a job
// file is read only in its turn (it may be a FIFO, or written by an earlier
// job), and it takes the jobs after this one as run one by one.
class ProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRedrawInterval{250};
    static constexpr std::chrono::seconds kLineInterval{10};

    ProgressMeter(ProgressStyle style, Encoding encoding, Clock::duration interval)
        : style_(style), encoding_(encoding), interval_(interval) {}
    // With the style's own interval: kRedrawInterval or kLineInterval.
    ProgressMeter(ProgressStyle style, Encoding encoding)
        : ProgressMeter(style, encoding,
                        style == ProgressStyle::inPlace ? Clock::duration(kRedrawInterval)
                                                        : Clock::duration(kLineInterval)) {}

    // The terminal's width for formatProgressLine; 0, the default, when not
    // known. Lines are never cut. It may change between drawings (the
    // terminal was resized): the next line fits the new width, and so do
    // the blanks that wipe out a longer line before it, which would
    // otherwise wrap onto a new row. A line drawn in place is drawn again
    // at the next step, whatever the interval, when the width changes.
    void setColumns(std::size_t columns);

    // Job `job` of `jobs` starts at `now`; its steps are counted from there.
    void startJob(std::int32_t job, std::int32_t jobs, const std::string& jobFile,
                  std::int32_t maxSteps, Clock::time_point now);
    // Whether step() at now would draw.
    bool due(Clock::time_point now) const;
    // One logged step. Returns the bytes to write: in place, "\r", the line
    // and blanks over what is left of a wider previous one; as lines, the
    // line and "\n"; or nothing when it is not yet time.
    std::string step(std::int32_t stepNumber, double meanError, Clock::time_point now);
    // A job of the batch ended well after `seconds`.
    void jobDone(double seconds);
    // Bytes that blank a line drawn in place and return to its start, or
    // nothing when none is shown. Afterwards nothing is shown.
    std::string clear();

  private:
    ProgressStyle style_;
    Encoding encoding_;
    Clock::duration interval_;
    std::size_t columns_ = 0;
    ProgressState state_;
    Clock::time_point start_{};
    Clock::time_point lastDrawn_{};
    bool drawnThisJob_ = false;
    bool widthChanged_ = false;     // since the last drawing in place
    std::size_t shownColumns_ = 0;  // of the line now on the terminal
    double secondsDone_ = 0.0;      // of the jobs done
    std::int32_t jobsDone_ = 0;
};

// Drives a ProgressMeter from training jobs' observers, with the real clock,
// writing to the diagnostics writer (standard error), in its encoding, and
// flushing at every drawing. One serves a whole batch, one job at a time.
//
// Every member takes a lock, so close() may come from the main thread while a
// job draws on another; the writer's other users must not write meanwhile.
class ProgressDisplay {
  public:
    // The terminal's width now, 0 when not known (see
    // ProgressMeter::setColumns).
    using Columns = std::function<std::size_t()>;
    // columns, when given, is asked before every drawing, so that a
    // terminal that has been resized gets lines of its new width from the
    // next drawing on; a drawing is at most every
    // ProgressMeter::kRedrawInterval, so asking costs nothing that shows.
    // It is also asked when a resize was noted (system/terminal_resize.h:
    // SIGWINCH), and a line shown in place is then drawn again at once, at
    // the job's next step or the batch's next look at its jobs.
    ProgressDisplay(TextWriter& diagnostics, ProgressStyle style, Columns columns);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;
    // Closes (see close), so that a line is not left behind on a way out
    // that skips the close at the end; the writer must still be there.
    ~ProgressDisplay() { close(); }

    // Adds the observers that show job `job` of `jobs` (the ones already
    // there are called first). They refer to this object, which must outlive
    // the job. The line is cleared when the learning loop ends.
    void observe(TrainingObservers& observers, std::int32_t job, std::int32_t jobs,
                 const std::string& jobFile);
    // A job of the batch ended well after `seconds`, for the batch's time left.
    void jobDone(double seconds);

    // The line of a batch that runs several jobs at once (--jobs); see
    // BatchProgressMeter, whose steps these are. The runner calls them on
    // the batch's own thread, and draws between its other texts; a job that
    // runs alone in the meantime shows its own line (observe).
    void startBatch(std::int32_t jobs, double plannedCost);
    void batchJobStarted(std::int32_t index, const std::string& jobFile, double cost,
                         std::int32_t maxSteps);
    void batchJobSteps(std::int32_t index, std::int32_t steps);
    void batchJobFinished(std::int32_t index, bool well);
    void batchJobSettled(std::int32_t index, BatchProgressMeter::End end);
    // Draws the batch's line when it is due, at the terminal's width now.
    void drawBatch();

    // Clears the line if one is shown (also when a job ended early).
    void clear();
    // Clears the line and draws nothing more: for the end of the program,
    // however it ends, so that no line is left on the terminal.
    void close();

  private:
    void write(const std::string& bytes);  // with the lock held

    std::mutex mutex_;
    TextWriter& diagnostics_;
    Columns columns_;
    ProgressMeter meter_;
    BatchProgressMeter batchMeter_;
    bool closed_ = false;
};

}  // namespace tormil
