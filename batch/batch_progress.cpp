#include "batch/batch_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "batch/progress.h"
#include "batch/progress_fields.h"
#include "text/number_format.h"
#include "text/texts.h"

namespace tormil {
namespace {

// The fields, left to right.
enum FieldIndex { kDone, kRunning, kFailed, kNotRun, kToCome, kBatchLeft, kLast, kFields };
// What a narrow terminal loses first: the last job, then the counts that
// matter least; the jobs done and failed stay.
const std::vector<std::size_t> kDropOrder = {kLast, kToCome, kRunning, kNotRun, kBatchLeft};

bool known(double seconds) {
    return std::isfinite(seconds) && seconds >= 0.0;
}

ProgressField buildLine(const BatchProgressState& s, Encoding encoding, std::size_t columns) {
    std::vector<ProgressField> fields(kFields);
    fields[kDone]
        .text(texts::batchProgressDone, encoding)
        .ascii(intText(s.done))
        .ascii("/")
        .ascii(intText(s.jobs));
    fields[kRunning].text(texts::batchProgressRunning, encoding).ascii(intText(s.running));
    fields[kFailed].text(texts::batchProgressFailed, encoding).ascii(intText(s.failed));
    fields[kNotRun].text(texts::batchProgressNotRun, encoding).ascii(intText(s.notRun));
    fields[kNotRun].shown = s.notRun > 0;
    fields[kToCome].text(texts::batchProgressToCome, encoding).ascii(intText(s.toCome));
    fields[kBatchLeft]
        .text(texts::progressBatchLeft, encoding)
        .ascii(formatDuration(s.batchSecondsLeft));
    fields[kLast]
        .text(texts::batchProgressLast, encoding)
        .ascii(progressName(s.lastJob))
        .ascii(" ")
        .text(texts::progressJobLeft, encoding)
        .ascii(formatDuration(s.lastJobSecondsLeft));
    fields[kLast].shown = !s.lastJob.empty();
    return fitProgressLine(std::move(fields), kDropOrder, columns);
}

}  // namespace

std::string formatBatchProgressLine(const BatchProgressState& state, Encoding encoding,
                                    std::size_t columns) {
    return buildLine(state, encoding, columns).bytes;
}

BatchProgressMeter::BatchProgressMeter(ProgressStyle style, Encoding encoding,
                                       Clock::duration interval)
    : style_(style), encoding_(encoding), interval_(interval) {}

BatchProgressMeter::BatchProgressMeter(ProgressStyle style, Encoding encoding)
    : BatchProgressMeter(style, encoding,
                         style == ProgressStyle::inPlace
                             ? Clock::duration(ProgressMeter::kRedrawInterval)
                             : Clock::duration(ProgressMeter::kLineInterval)) {}

void BatchProgressMeter::setColumns(std::size_t columns) {
    // A line shown in place is drawn again at once at a new width.
    if (columns != columns_ && shownColumns_ > 0 && style_ == ProgressStyle::inPlace) {
        drawn_ = false;
    }
    columns_ = columns;
    // As for one job's line: what a narrower terminal shows of the line on
    // it is its columns before the edge.
    if (columns > 0 && shownColumns_ >= columns) {
        shownColumns_ = columns - 1;
    }
}

void BatchProgressMeter::start(std::int32_t jobs, double plannedCost, Clock::time_point now) {
    started_ = true;
    jobs_ = jobs;
    plannedCost_ = plannedCost;
    start_ = now;
    lastDrawn_ = now;
    drawn_ = false;
}

void BatchProgressMeter::jobStarted(std::int32_t index, const std::string& jobFile, double cost,
                                    std::int32_t maxSteps, Clock::time_point now) {
    Job& job = open_[index];
    job.jobFile = jobFile;
    job.cost = std::isfinite(cost) && cost > 0.0 ? cost : 0.0;
    job.maxSteps = maxSteps;
    job.start = now;
    ++seen_;
    ++startedCount_;
    startedCost_ += job.cost;
}

void BatchProgressMeter::jobSteps(std::int32_t index, std::int32_t steps) {
    const auto at = open_.find(index);
    if (at != open_.end() && !at->second.finished) {
        at->second.steps = steps;
    }
}

double BatchProgressMeter::partDone(const Job& job) {
    if (job.maxSteps > 0) {
        return std::clamp(static_cast<double>(job.steps) / job.maxSteps, 0.0, 1.0);
    }
    return job.finished ? 1.0 : 0.0;
}

void BatchProgressMeter::jobFinished(std::int32_t index, bool well) {
    const auto at = open_.find(index);
    if (at == open_.end() || at->second.finished) {
        return;
    }
    Job& job = at->second;
    job.finished = true;
    job.well = well;
    workDone_ += job.cost * partDone(job);
}

void BatchProgressMeter::jobSettled(std::int32_t index, End end) {
    const auto at = open_.find(index);
    if (at != open_.end()) {
        if (!at->second.finished) {
            jobFinished(index, end == End::done);
        }
        open_.erase(at);
    } else {
        ++seen_;
    }
    switch (end) {
        case End::done: ++done_; break;
        case End::failed: ++failed_; break;
        case End::notRun: ++notRun_; break;
    }
}

BatchProgressState BatchProgressMeter::state(Clock::time_point now) const {
    BatchProgressState s;
    s.jobs = jobs_;
    s.done = done_;
    s.failed = failed_;
    s.notRun = notRun_;
    s.toCome = std::max(0, jobs_ - seen_);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    double work = workDone_;
    double runningLeft = 0.0;
    for (const auto& [index, job] : open_) {
        if (job.finished) {
            ++(job.well ? s.done : s.failed);
            continue;
        }
        ++s.running;
        work += job.cost * partDone(job);
        runningLeft += job.cost * (1.0 - partDone(job));
    }
    const double rate = elapsed > 0.0 ? work / elapsed : 0.0;
    double toComeCost = -1.0;
    if (s.toCome == 0) {
        toComeCost = 0.0;
    } else if (plannedCost_ >= 0.0) {
        toComeCost = std::max(0.0, plannedCost_ - startedCost_);
    } else if (startedCount_ > 0) {
        toComeCost = startedCost_ / startedCount_ * s.toCome;
    }
    if (rate > 0.0 && toComeCost >= 0.0) {
        s.batchSecondsLeft = (runningLeft + toComeCost) / rate;
    }
    // The running job that will end last: at its own pace once it has
    // logged a step, or at its share of the batch's before.
    for (const auto& [index, job] : open_) {
        if (job.finished) {
            continue;
        }
        const double part = partDone(job);
        double left = -1.0;
        if (part > 0.0) {
            left = std::chrono::duration<double>(now - job.start).count() * (1.0 - part) / part;
        } else if (rate > 0.0) {
            left = job.cost / (rate / s.running);
        }
        if (known(left) && (s.lastJob.empty() || left > s.lastJobSecondsLeft)) {
            s.lastJob = job.jobFile;
            s.lastJobSecondsLeft = left;
        }
    }
    // The batch cannot end before its last job, whose work no other thread
    // takes over: with no job to come, that is when it ends.
    if (!s.lastJob.empty() &&
        (s.toCome == 0 || !known(s.batchSecondsLeft) || s.batchSecondsLeft < s.lastJobSecondsLeft)) {
        s.batchSecondsLeft = s.lastJobSecondsLeft;
    }
    return s;
}

bool BatchProgressMeter::due(Clock::time_point now) const {
    if (!started_) {
        return false;
    }
    // As lines, the first comes a whole interval after the start; in place,
    // at once.
    return drawn_ || style_ == ProgressStyle::lines ? now - lastDrawn_ >= interval_ : true;
}

std::string BatchProgressMeter::draw(Clock::time_point now) {
    if (!due(now)) {
        return {};
    }
    lastDrawn_ = now;
    drawn_ = true;
    const BatchProgressState s = state(now);
    if (style_ == ProgressStyle::lines) {
        return progressAsLine(formatBatchProgressLine(s, encoding_), encoding_);
    }
    return progressInPlace(buildLine(s, encoding_, columns_), shownColumns_);
}

std::string BatchProgressMeter::clear() {
    std::string bytes = progressCleared(shownColumns_);
    if (!bytes.empty()) {
        // Cleared to let other texts through: drawn again at the next chance.
        drawn_ = false;
    }
    return bytes;
}

}  // namespace tormil
