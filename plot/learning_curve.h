#pragma once

#include <string>
#include <string_view>

#include "plot/log_summary.h"

namespace tormil {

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
