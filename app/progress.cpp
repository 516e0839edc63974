/*
 * Builds the text of a one-line progress display, limits how often it is redrawn, and sends the
 * bytes to a terminal. The formatting functions are pure; ProgressMeter keeps the job's start
 * time, the last redraw and the width shown, and only returns bytes. TerminalProgress hooks the
 * meter into a job's observers, so startJob() runs before the steps whose rate is measured from
 * it, and the finish hook wipes the line.
 */
#include "app/progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/number_format.h"

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

void appendInt(std::string& text, std::int64_t v) {
    text += intText(v);
}

// Needs v in 0 to 99; from 100 on the first character would no longer be a digit.
void appendTwoDigits(std::string& text, std::int64_t v) {
    text += static_cast<char>('0' + v / 10);
    text += static_cast<char>('0' + v % 10);
}

bool rateKnown(double stepsPerSecond) {
    return std::isfinite(stepsPerSecond) && stepsPerSecond > 0.0;
}

}  // namespace

// Rounding up comes before the split into fields, so a carry reaches the hours: 3599.2 becomes
// 3600 and prints as "1:00:00", not "59:60".
std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "--:--";
    }
    // Beyond a few years the figure means nothing; cap it so the cast is safe.
    const double capped = std::min(std::ceil(seconds), 99999.0 * 3600.0);
    const auto whole = static_cast<std::int64_t>(capped);
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t secs = whole % 60;
    std::string text;
    if (hours > 0) {
        appendInt(text, hours);
        text += ':';
        appendTwoDigits(text, minutes);
    } else {
        appendInt(text, minutes);
    }
    text += ':';
    appendTwoDigits(text, secs);
    return text;
}

std::string formatProgressLine(std::int32_t job, std::int32_t jobs, std::int32_t step,
                               std::int32_t maxSteps, double meanError, double stepsPerSecond) {
    std::string line = "job ";
    appendInt(line, job);
    line += '/';
    appendInt(line, jobs);
    line += "  step ";
    appendInt(line, step);
    line += '/';
    appendInt(line, maxSteps);
    line += "  error ";
    char real[kMaxRealText];
    line.append(real, formatReal(meanError, real));
    line += "  ";
    if (rateKnown(stepsPerSecond)) {
        if (stepsPerSecond < 10.0) {
            // One decimal for slow jobs, where whole steps per second say little.
            const auto tenths = static_cast<std::int64_t>(std::round(stepsPerSecond * 10.0));
            // Rounding to tenths first lets the carry through: 9.97 gives 100 tenths and prints as
            // "10.0".
            appendInt(line, tenths / 10);
            line += '.';
            appendInt(line, tenths % 10);
        } else {
            // The cap keeps the cast within 64 bits for an absurdly high rate.
            appendInt(line, static_cast<std::int64_t>(std::min(std::round(stepsPerSecond), 1e15)));
        }
        line += " steps/s  ";
        // Widened before subtracting, and held at 0 if the step is past the limit.
        const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{maxSteps} - step);
        line += formatDuration(static_cast<double>(left) / stepsPerSecond);
    } else {
        line += "-- steps/s  --:--";
    }
    line += " left";
    return line;
}

// shownWidth_ is kept on purpose: if an earlier line is still on the terminal, the next redraw
// must blank its tail.
void ProgressMeter::startJob(std::int32_t job, std::int32_t jobs, std::int32_t maxSteps,
                             Clock::time_point now) {
    job_ = job;
    jobs_ = jobs;
    maxSteps_ = maxSteps;
    start_ = now;
    drawnThisJob_ = false;
}

// A step that comes too soon is dropped, not saved for later, so a job's last step may never be
// drawn.
std::string ProgressMeter::step(std::int32_t stepNumber, double meanError, Clock::time_point now) {
    if (drawnThisJob_ && now - lastDrawn_ < interval_) {
        return {};
    }
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // With no time elapsed the rate becomes 0, which the line shows as unknown.
    const double rate = elapsed > 0.0 ? static_cast<double>(stepNumber) / elapsed : 0.0;
    std::string line = formatProgressLine(job_, jobs_, stepNumber, maxSteps_, meanError, rate);
    // Testing for more than 1 keeps the unsigned subtraction from wrapping at 0 and the line from
    // being cut to nothing at 1.
    if (columns_ > 1 && line.size() > columns_ - 1) {
        line.resize(columns_ - 1);  // the line is ASCII, so any cut is clean
    }
    std::string bytes = "\r";
    bytes += line;
    if (line.size() < shownWidth_) {
        bytes.append(shownWidth_ - line.size(), ' ');
    }
    // Grows only until clear(), so it covers the padding too: after lines of 60 and 57 bytes it
    // stays 60.
    shownWidth_ = std::max(shownWidth_, line.size());
    lastDrawn_ = now;
    drawnThisJob_ = true;
    return bytes;
}

std::string ProgressMeter::clear() {
    if (shownWidth_ == 0) {
        return {};
    }
    // Two extra bytes hold the carriage returns around the blanks; a width of 3 gives "\r", three
    // blanks, "\r".
    std::string bytes(shownWidth_ + 2, ' ');
    bytes.front() = '\r';
    bytes.back() = '\r';
    shownWidth_ = 0;
    drawnThisJob_ = false;
    return bytes;
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

std::size_t terminalColumns(std::FILE* stream) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (handle != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(handle, &info)) {
        // Both window edges are inclusive, so 0 to 79 makes 80 columns.
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    }
    return 0;
#else
    winsize size{};
    // The call can succeed and still report 0 columns, which counts as not known.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 0;
#endif
}

void TerminalProgress::observe(TrainingObservers& options, std::int32_t job, std::int32_t jobs) {
    // The capture moves the earlier callback out before the assignment replaces it, so calls chain
    // instead of being lost.
    options.onStart = [this, job, jobs, previous = std::move(options.onStart)](
                          const std::string& statusFile, std::int32_t maxIterations) {
        if (previous) {
            previous(statusFile, maxIterations);
        }
        meter_.startJob(job, jobs, maxIterations, ProgressMeter::Clock::now());
    };
    options.onStep = [this, previous = std::move(options.onStep)](std::int32_t step,
                                                                  double meanError) {
        if (previous) {
            previous(step, meanError);
        }
        write(meter_.step(step, meanError, ProgressMeter::Clock::now()));
    };
    options.onFinish = [this, previous = std::move(options.onFinish)]() {
        if (previous) {
            previous();
        }
        clear();
    };
}

void TerminalProgress::clear() {
    write(meter_.clear());
}

void TerminalProgress::write(const std::string& bytes) {
    // Skipped steps and repeated clears yield no bytes, and so cost neither a write nor a flush.
    if (!bytes.empty()) {
        terminal_.writeText(std::string_view(bytes));
        terminal_.flush();
    }
}

}  // namespace tormil
