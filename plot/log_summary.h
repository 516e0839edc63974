#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tormil {

// A learning-status log read, streamed, into a summary of a fixed size
// however long the log is. The learning-curve picture (plot/learning_curve.h)
// draws it, and the sweep's page reduces it further to the points of its
// curves, so that both show the same log the same way.

// One logged step: its number and the error logged for it.
struct CurvePoint {
    std::int32_t step = 0;
    double error = 0.0;
};

// What the summary keeps of the steps that fall in one of its columns (one
// pixel column of the picture).
struct CurveColumn {
    std::int64_t lines = 0;   // log lines in the column
    std::int64_t finite = 0;  // of them, with a finite error
    // Among the finite errors: the first and last in log order, and the
    // first of the lowest and of the highest.
    CurvePoint first, last, lowest, highest;
    // Where the column's errors that are not finite come: before its first
    // finite one (or there is none), between its first and last, after its
    // last. The line breaks there.
    bool breakBefore = false;
    bool breakInside = false;
    bool breakAfter = false;
    // The smoothed line's share: the sums of log10(error) and of the steps
    // over the column's positive finite errors, and their count.
    double logSum = 0.0;
    double stepSum = 0.0;
    std::int64_t logCount = 0;
};

// A learning-status log reduced to what its picture shows.
//
// A log line counts when it is a step number from 1 up, a tab, and an error
// in the log's format: a decimal number, or one of the special values
// 1.#INF, -1.#INF, -1.#IND, [-]1.#QNAN and [-]1.#SNAN, read as the values
// they stand for (a decimal beyond a double's range as an infinity or a
// zero); a CR, tab or blank after the error and anything after it on the
// line are ignored. Other lines are skipped, and so is a line whose error
// runs past its first 64 bytes (far more than any log line holds), so that
// no line costs more memory than that.
//
// The columns divide the steps 1..lastStep evenly; while lastStep is at most
// kColumns, every step has a column of its own (step s in column s - 1), so
// every point of a short log is kept exactly.
struct LogSummary {
    static constexpr std::size_t kColumns = 600;  // the picture's plot width in pixels

    std::int64_t lines = 0;        // lines that counted
    std::int32_t lastStep = 0;     // the largest step logged (0: none)
    CurvePoint first, last;        // the first and last line that counted, as logged
    double lowestPositive = 0.0;   // the extremes of the finite errors above 0;
    double highestPositive = 0.0;  // both 0 when there is none
    std::array<CurveColumn, kColumns> columns{};
};

// Why a log could not be summarised, or its picture written: the file's
// name, and the error number (errno) of the reason, or kErrorNotRegularFile
// (text/system_reason.h) for a log that is not a regular file (a directory
// where the system opens one, a FIFO, a device such as /dev/zero), which is
// never read.
struct CurveFailure {
    std::string file;
    int error = 0;
};

// Reads the learning-status log logFile twice, the first time for its last
// step, into summary; memory stays the same however long the log is. The log
// is opened without waiting (O_NONBLOCK where the system has it) and refused
// before anything is read unless it is a regular file; at most as many bytes
// as its size when opened are read, each time. Returns false, with failure
// filled in and summary left as it was, when the log cannot be opened, is not
// a regular file, or a read fails.
bool summariseLog(const std::string& logFile, LogSummary& summary, CurveFailure& failure);

// The same over a log's bytes in memory.
LogSummary summariseLogText(std::string_view log);

}  // namespace tormil
