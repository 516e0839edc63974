/*
 * Turns training steps into a one-line progress display with step, error, rate and time left. The
 * observers installed on a job hand each logged step to a meter, which decides from the time
 * passed in whether to draw and returns the bytes, empty when nothing is due; the display then
 * writes and flushes them under its lock. A job has to be started before its steps, since that
 * sets the time the rate is measured from. A second meter draws the line for jobs run at once,
 * sharing the same lock, writer and closed flag.
 */
#include "batch/progress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "batch/progress_fields.h"
#include "system/terminal_resize.h"
#include "text/number_format.h"
#include "text/texts.h"

namespace tormil {
namespace {

// Needs v from 0 to 99: at 100 the first character would be the one after '9'. Callers pass
// remainders of 60.
void appendTwoDigits(std::string& text, std::int64_t v) {
    text += static_cast<char>('0' + v / 10);
    text += static_cast<char>('0' + v % 10);
}

// Shared by the rate's text and the time estimates, so a rate shown as "--" goes with times shown
// as "--:--", and a zero rate is not divided by.
bool rateKnown(double stepsPerSecond) {
    return std::isfinite(stepsPerSecond) && stepsPerSecond > 0.0;
}

std::string rateText(double stepsPerSecond) {
    if (!rateKnown(stepsPerSecond)) {
        return "--";
    }
    if (stepsPerSecond < 10.0) {
        // One decimal for slow jobs, where whole steps per second say little.
        const auto tenths = static_cast<std::int64_t>(std::round(stepsPerSecond * 10.0));
        // Rounding comes before the split, so a carry reaches the whole part: 3.14 gives 31 tenths
        // and "3.1", while 9.97 gives 100 tenths and "10.0".
        std::string text = intText(tenths / 10);
        text += '.';
        text += intText(tenths % 10);
        return text;
    }
    // The cap keeps the rounded value within what the 64-bit cast can hold.
    return intText(static_cast<std::int64_t>(std::min(std::round(stepsPerSecond), 1e15)));
}

// The fields, left to right.
enum FieldIndex { kJob, kName, kStep, kError, kRate, kJobLeft, kBatchLeft, kFields };
// The order in which a narrow terminal loses them; the error and the job's
// time left are what a person watching a job looks for, so they stay.
const std::vector<std::size_t> kDropOrder = {kRate, kName, kJob, kStep, kBatchLeft};

}  // namespace

// Expects seconds of zero or more. 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, so
// "1:02:05"; 59 gives "0:59".
std::string clockText(std::int64_t seconds) {
    const std::int64_t hours = seconds / 3600;
    std::string text;
    if (hours > 0) {
        text += intText(hours);
        text += ':';
        appendTwoDigits(text, seconds / 60 % 60);
    } else {
        text += intText(seconds / 60);
    }
    text += ':';
    appendTwoDigits(text, seconds % 60);
    return text;
}

// 0.2 s rounds up to "0:01" and 59.2 s to "1:00". The -1.0 that marks an unknown time in
// ProgressState ends in the first branch.
std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "--:--";
    }
    // Beyond a few years the figure means nothing; cap it so the cast is safe.
    return clockText(static_cast<std::int64_t>(std::min(std::ceil(seconds), 99999.0 * 3600.0)));
}

namespace {

// The line and the columns it takes.
ProgressField buildLine(const ProgressState& s, Encoding encoding, std::size_t columns) {
    std::vector<ProgressField> fields(kFields);
    fields[kJob].ascii("[").ascii(intText(s.job)).ascii("/").ascii(intText(s.jobs)).ascii("]");
    fields[kName].ascii(progressName(s.jobFile));
    fields[kName].shown = !s.jobFile.empty();
    fields[kName].joins = kJob;
    fields[kStep]
        .text(texts::progressSteps, encoding)
        .ascii(intText(s.step))
        .ascii("/")
        .ascii(intText(s.maxSteps))
        .text(texts::progressStepsUnit, encoding);
    // Whether the step fits is judged by its widest, the step limit, so that
    // it does not vanish halfway through a job as its count grows.
    const std::size_t stepDigits = intText(s.step).size();
    const std::size_t limitDigits = intText(s.maxSteps).size();
    // At step 7 of 5000 this reserves 4 - 1 = 3 columns. The comparison guards the unsigned
    // subtraction, which would wrap to a huge number if the step had more digits than the limit.
    fields[kStep].reserve = limitDigits > stepDigits ? limitDigits - stepDigits : 0;
    char real[kMaxRealText];
    fields[kError]
        .text(texts::progressError, encoding)
        .ascii(std::string_view(real, formatReal(s.meanError, real)));
    fields[kRate].ascii(rateText(s.stepsPerSecond)).text(texts::progressRateUnit, encoding);
    fields[kJobLeft]
        .text(texts::progressJobLeft, encoding)
        .ascii(formatDuration(s.jobSecondsLeft));
    fields[kBatchLeft]
        .text(texts::progressBatchLeft, encoding)
        .ascii(formatDuration(s.batchSecondsLeft));
    fields[kBatchLeft].shown = s.jobs > 1;
    return fitProgressLine(std::move(fields), kDropOrder, columns);
}

}  // namespace

std::string formatProgressLine(const ProgressState& state, Encoding encoding,
                               std::size_t columns) {
    return buildLine(state, encoding, columns).bytes;
}

void ProgressMeter::startJob(std::int32_t job, std::int32_t jobs, const std::string& jobFile,
                             std::int32_t maxSteps, Clock::time_point now) {
    // Clears the previous job's figures. The totals of finished jobs and the width of the line
    // still on the terminal are kept, as the batch estimate and the next redraw need them.
    state_ = ProgressState{};
    state_.job = job;
    state_.jobs = jobs;
    state_.jobFile = jobFile;
    state_.maxSteps = maxSteps;
    start_ = now;
    drawnThisJob_ = false;
}

void ProgressMeter::setColumns(std::size_t columns) {
    // With no line on the terminal there is nothing to redraw, so the new width just waits for the
    // next drawing.
    if (columns != columns_ && shownColumns_ > 0 && style_ == ProgressStyle::inPlace) {
        widthChanged_ = true;
    }
    columns_ = columns;
    // What a narrower terminal shows of the line now on it: its columns
    // before the edge (one that wraps a line at its resize shows it on two
    // rows, which no carriage return can take back; the next line starts on
    // the second).
    if (columns > 0 && shownColumns_ >= columns) {
        // A line of 90 columns on a terminal narrowed to 80 now counts as 79. The check for 0, an
        // unknown width, also keeps the subtraction from wrapping.
        shownColumns_ = columns - 1;
    }
}

bool ProgressMeter::due(Clock::time_point now) const {
    if (widthChanged_) {
        return true;
    }
    // After a drawing the interval runs from that drawing. Before the job's first, a line in place
    // is due at once, while plain lines wait an interval from the job's start.
    return drawnThisJob_ ? now - lastDrawn_ >= interval_
                         : style_ != ProgressStyle::lines || now - start_ >= interval_;
}

std::string ProgressMeter::step(std::int32_t stepNumber, double meanError, Clock::time_point now) {
    if (!due(now)) {
        return {};
    }
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    ProgressState& s = state_;
    s.step = stepNumber;
    s.meanError = meanError;
    s.stepsPerSecond = elapsed > 0.0 ? static_cast<double>(stepNumber) / elapsed : 0.0;
    // The state outlives the step, so the times go back to unknown first; otherwise an unknown
    // rate would leave the last drawing's estimates showing.
    s.jobSecondsLeft = -1.0;
    s.batchSecondsLeft = -1.0;
    if (rateKnown(s.stepsPerSecond)) {
        // Widened to 64 bits before subtracting, and held at 0 for a step beyond the limit.
        const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{s.maxSteps} - stepNumber);
        s.jobSecondsLeft = static_cast<double>(left) / s.stepsPerSecond;
        // Step 1200 of 5000 after 10 s is 120 steps/s, so 3800 steps leave about 31.7 s. If this
        // is job 1 of 3 and none is done, each later job is taken as 10 + 31.7 s, about 115 s for
        // the batch.
        const double perJob = jobsDone_ > 0 ? secondsDone_ / jobsDone_ : elapsed + s.jobSecondsLeft;
        const std::int32_t after = std::max<std::int32_t>(0, s.jobs - s.job);
        s.batchSecondsLeft = s.jobSecondsLeft + after * perJob;
    }
    lastDrawn_ = now;
    drawnThisJob_ = true;
    widthChanged_ = false;
    if (style_ == ProgressStyle::lines) {
        // No width is passed, so no field is dropped from a plain line.
        return progressAsLine(formatProgressLine(s, encoding_), encoding_);
    }
    return progressInPlace(buildLine(s, encoding_, columns_), shownColumns_);
}

void ProgressMeter::jobDone(double seconds) {
    // One NaN or infinity in the sum would spoil every later batch estimate.
    if (std::isfinite(seconds) && seconds >= 0.0) {
        secondsDone_ += seconds;
        ++jobsDone_;
    }
}

std::string ProgressMeter::clear() {
    std::string bytes = progressCleared(shownColumns_);
    if (!bytes.empty()) {
        // The next step then counts as the job's first, so in place the line returns without
        // waiting for the interval.
        drawnThisJob_ = false;
    }
    return bytes;
}

ProgressDisplay::ProgressDisplay(TextWriter& diagnostics, ProgressStyle style, Columns columns)
    : diagnostics_(diagnostics), columns_(std::move(columns)),
      meter_(style, diagnostics.encoding()), batchMeter_(style, diagnostics.encoding()) {}

void ProgressDisplay::observe(TrainingObservers& observers, std::int32_t job, std::int32_t jobs,
                              const std::string& jobFile) {
    // The earlier observer is moved into the new one, forming a chain, and runs before the lock is
    // taken: the mutex is not recursive, so an observer that itself called this display under the
    // lock would lock it twice.
    observers.onStart = [this, job, jobs, jobFile, previous = std::move(observers.onStart)](
                            const std::string& statusFile, std::int32_t maxIterations) {
        if (previous) {
            previous(statusFile, maxIterations);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        meter_.startJob(job, jobs, jobFile, maxIterations, ProgressMeter::Clock::now());
    };
    observers.onStep = [this, previous = std::move(observers.onStep)](std::int32_t step,
                                                                    double meanError) {
        if (previous) {
            previous(step, meanError);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = ProgressMeter::Clock::now();
        // A noted resize has the width asked even when no drawing is due; if it changed under a
        // shown line, setColumns makes the step below draw. Both use the same `now`, so they agree
        // on what is due.
        if (columns_ && (takeTerminalResize() || meter_.due(now))) {
            meter_.setColumns(columns_());
        }
        write(meter_.step(step, meanError, now));
    };
    observers.onFinish = [this, previous = std::move(observers.onFinish)](TrainingStop stop) {
        if (previous) {
            previous(stop);
        }
        // Takes the lock itself, so it must not be held here.
        clear();
    };
}

void ProgressDisplay::jobDone(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    meter_.jobDone(seconds);
}

void ProgressDisplay::startBatch(std::int32_t jobs, double plannedCost) {
    std::lock_guard<std::mutex> lock(mutex_);
    batchMeter_.start(jobs, plannedCost, ProgressMeter::Clock::now());
}

void ProgressDisplay::batchJobStarted(std::int32_t index, const std::string& jobFile,
                                      double cost, std::int32_t maxSteps) {
    std::lock_guard<std::mutex> lock(mutex_);
    batchMeter_.jobStarted(index, jobFile, cost, maxSteps, ProgressMeter::Clock::now());
}

void ProgressDisplay::batchJobSteps(std::int32_t index, std::int32_t steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    batchMeter_.jobSteps(index, steps);
}

void ProgressDisplay::batchJobFinished(std::int32_t index, bool well) {
    std::lock_guard<std::mutex> lock(mutex_);
    batchMeter_.jobFinished(index, well);
}

void ProgressDisplay::batchJobSettled(std::int32_t index, BatchProgressMeter::End end) {
    std::lock_guard<std::mutex> lock(mutex_);
    batchMeter_.jobSettled(index, end);
}

void ProgressDisplay::drawBatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = ProgressMeter::Clock::now();
    if (columns_ && (takeTerminalResize() || batchMeter_.due(now))) {
        batchMeter_.setColumns(columns_());
    }
    write(batchMeter_.draw(now));
}

void ProgressDisplay::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    write(meter_.clear());
    write(batchMeter_.clear());
}

void ProgressDisplay::close() {
    // Clears under its own lock instead of calling clear(), so no drawing can slip in before
    // closed_ is set.
    std::lock_guard<std::mutex> lock(mutex_);
    write(meter_.clear());
    write(batchMeter_.clear());
    // Set last, because write() drops everything once it is true. A second close, as from the
    // destructor, therefore writes nothing.
    closed_ = true;
}

void ProgressDisplay::write(const std::string& bytes) {
    // Once closed, the meters still take steps, but their bytes are discarded here.
    if (!closed_ && !bytes.empty()) {
        diagnostics_.writeText(std::string_view(bytes));
        diagnostics_.flush();
    }
}

}  // namespace tormil
