#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plot/log_summary.h"

namespace tormil {

// A learning curve as the page draws it: a log's summary reduced to at most
// kMaxPoints points however long the log is, so that the page's size grows
// with its jobs and not with their logs.
//
// The steps are cut into kGroups groups of equal length; each keeps its
// lowest and its highest finite error, in step order, so that the outline
// of a noisy log survives. The log's first and last points are kept too.
// While the log has at most kGroups steps, every step is its own group and
// every point is kept. An error that is not finite breaks the line: the
// points are runs, each drawn as one line. An error of 0 is a point (drawn
// on the bottom edge).
struct PageCurve {
    static constexpr std::size_t kGroups = 100;
    static constexpr std::size_t kMaxPoints = 2 * kGroups + 2;

    std::vector<std::vector<CurvePoint>> runs;

    std::size_t points() const;
};

PageCurve pageCurve(const LogSummary& summary);

}  // namespace tormil
