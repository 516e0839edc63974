#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "text/text_writer.h"
#include "training/training_observers.h"

namespace tormil {

// The one-line progress display of a training batch, for a person watching
// a terminal. It is written to standard error only, never to a file, and it
// is redrawn in place with a carriage return, so it needs no terminal escape
// sequences (a Windows console without virtual-terminal mode shows it too).

// The text of the line, without any carriage return or padding, e.g.
// "job 1/3  step 1200/5000  error 0.0123457  8310 steps/s  0:01 left".
// The error is in the six-digit format of the log. A rate that is not yet
// known (zero, negative or not finite) shows as "-- steps/s" and "--:-- left".
// The time left is to the step limit at the given rate; the cut-off error may
// end the job sooner.
std::string formatProgressLine(std::int32_t job, std::int32_t jobs, std::int32_t step,
                               std::int32_t maxSteps, double meanError, double stepsPerSecond);

// "m:ss" below an hour, "h:mm:ss" from an hour on; seconds are rounded up, so
// a job that still has work left never shows 0:00.
std::string formatDuration(double seconds);

// Decides when the line is redrawn and what bytes redraw or clear it. The
// caller passes the clock's time, so the logic can be checked without
// waiting: a redraw happens at the first step of a job and then only when at
// least `interval` has passed since the previous one, however fast steps come.
class ProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultInterval{250};

    explicit ProgressMeter(Clock::duration interval = kDefaultInterval) : interval_(interval) {}

    // Lines are cut to columns - 1 bytes, so that they never wrap (a wrapped
    // line could not be redrawn in place); 0, the default, cuts nothing.
    void setColumns(std::size_t columns) { columns_ = columns; }

    // A job starts at `now`; its steps are counted from there.
    void startJob(std::int32_t job, std::int32_t jobs, std::int32_t maxSteps,
                  Clock::time_point now);
    // One logged step. Returns the bytes that redraw the line ("\r", the
    // line, and blanks over what is left of a longer previous line), or
    // nothing when the previous redraw is too recent.
    std::string step(std::int32_t stepNumber, double meanError, Clock::time_point now);
    // Bytes that blank the line and return to its start, or nothing when no
    // line is shown. Afterwards nothing is shown.
    std::string clear();

  private:
    Clock::duration interval_;
    std::int32_t job_ = 0;
    std::int32_t jobs_ = 0;
    std::int32_t maxSteps_ = 0;
    Clock::time_point start_{};
    Clock::time_point lastDrawn_{};
    bool drawnThisJob_ = false;
    std::size_t shownWidth_ = 0;  // bytes of the line now on the terminal
    std::size_t columns_ = 0;
};

// True when the stream is a terminal (isatty, _isatty on Windows).
bool isTerminal(std::FILE* stream);

// The width in columns of the terminal behind the stream, or 0 when it is
// not known.
std::size_t terminalColumns(std::FILE* stream);

// Drives a ProgressMeter from a training job's observers, with the real
// clock, writing to the diagnostics writer (standard error) and flushing at
// every redraw. Used for one job at a time; the observers it returns refer to
// this object, which must outlive the job.
class TerminalProgress {
  public:
    // columns: the terminal's width, 0 when not known (see setColumns).
    TerminalProgress(TextWriter& terminal, std::size_t columns) : terminal_(terminal) {
        meter_.setColumns(columns);
    }

    // Adds the observers for job `job` of `jobs` (the ones already there are
    // called first).
    void observe(TrainingObservers& observers, std::int32_t job, std::int32_t jobs);
    // Clears the line if one is shown (also when the job ended early).
    void clear();

  private:
    void write(const std::string& bytes);

    TextWriter& terminal_;
    ProgressMeter meter_;
};

}  // namespace tormil
