#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tormil {

// One logged step: its number and the error logged for it.
struct CurvePoint {
    std::int32_t step = 0;
    double error = 0.0;
};

// What the picture keeps of the steps that fall in one of its pixel columns.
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

// A learning-status log reduced to what its picture shows, in a fixed size
// however long the log is.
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

// The picture of a summarised log as a self-contained SVG document in UTF-8:
// the error against the step, on a logarithmic error axis labelled at every
// power of ten (10 with a raised exponent) and a linear step axis labelled in
// whole steps, the title at the top and, below it, how many steps were
// logged and the first and last errors, written as the log writes them.
//
// - The line goes through, in each pixel column, the first, last, lowest and
//   highest point, so the outline of any log is exact; errors of 0 (or
//   below) are drawn on the bottom edge, and errors that are not finite
//   break the line.
// - A log of up to 100 steps gets a marker at every point; its step axis
//   runs one step past the last, so that no marker sits on the frame.
// - A noisy log (one whose line travels up and down more than twice the
//   plot's width beyond what its smoothed line does) is drawn pale, with
//   its moving average over it: the mean of log10(error) over a window of
//   2 % of the steps (at least 5), centred on each column.
// - A cutoffError above 0 is drawn as a labelled dashed line; the error axis
//   is stretched to show it when it lies within 3 decades of the errors,
//   and otherwise the label alone says at which edge it lies beyond.
//
// The title is taken as UTF-8 when it is well-formed UTF-8, and as CP932
// otherwise (names on the users' Windows machines); whatever is neither is
// shown as U+FFFD. The document depends on nothing but the arguments.
std::string learningCurveSvg(const LogSummary& summary, std::string_view title,
                             double cutoffError);

// The picture's file name for a learning-status log: the log's name with
// ".svg" appended (log.txt gives log.txt.svg), so it never replaces another
// of the job's files that shares the log's stem.
std::string learningCurveFileName(const std::string& logFile);

// Summarises logFile and replaces learningCurveFileName(logFile) with its
// picture, whole, as every output is replaced (system/file_replace.h). Returns false when the log cannot be summarised (failure names
// the log, as summariseLog does) or the picture cannot be written in full
// (failure names the picture, with the system's reason); the picture's file
// is then left as it was, and no temporary file remains.
bool writeLearningCurve(const std::string& logFile, std::string_view title, double cutoffError,
                        CurveFailure& failure);

}  // namespace tormil
