#include "page/page_curve.h"

#include <algorithm>
#include <cmath>

namespace tormil {

std::size_t PageCurve::points() const {
    std::size_t n = 0;
    for (const auto& run : runs) {
        n += run.size();
    }
    return n;
}

namespace {

// A group's share of the curve: the extremes of its finite errors, and
// whether the line breaks before, inside or after them.
struct Group {
    std::int64_t finite = 0;
    CurvePoint lowest, highest;
    bool breakBefore = false;
    bool breakAfter = false;
};

}  // namespace

PageCurve pageCurve(const LogSummary& s) {
    PageCurve curve;
    if (s.lines == 0 || s.lastStep < 1) {
        return curve;
    }
    // The summary's columns in use: one per step while steps are fewer
    // than its columns.
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(s.lastStep),
                                                   LogSummary::kColumns);
    std::vector<Group> groups(PageCurve::kGroups);
    for (std::size_t c = 0; c < used; ++c) {
        const CurveColumn& column = s.columns[c];
        Group& g = groups[c * PageCurve::kGroups / used];
        if (column.breakBefore || column.breakInside) {
            (g.finite == 0 ? g.breakBefore : g.breakAfter) = true;
        }
        if (column.finite > 0) {
            if (g.finite == 0) {
                g.lowest = column.lowest;
                g.highest = column.highest;
            } else {
                // A break between two columns of one group ends the line
                // after the group's points, as near as two points can show.
                if (column.lowest.error < g.lowest.error) {
                    g.lowest = column.lowest;
                }
                if (column.highest.error > g.highest.error) {
                    g.highest = column.highest;
                }
            }
            g.finite += column.finite;
        }
        if (column.breakAfter || column.breakInside) {
            g.breakAfter = true;
        }
    }

    std::vector<CurvePoint> run;
    const auto endRun = [&] {
        if (!run.empty()) {
            curve.runs.push_back(std::move(run));
            run.clear();
        }
    };
    const auto add = [&](const CurvePoint& p) {
        if (run.empty() || run.back().step < p.step) {
            run.push_back(p);
        } else if (run.back().step == p.step && run.back().error != p.error) {
            run.back() = p;  // a log that repeats a step: the later line
        }
    };
    const bool firstKept = std::isfinite(s.first.error);
    const bool lastKept = std::isfinite(s.last.error);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        if (g.breakBefore) {
            endRun();
        }
        if (g.finite > 0) {
            CurvePoint points[4];
            std::size_t n = 0;
            if (curve.runs.empty() && run.empty() && firstKept) {
                points[n++] = s.first;
            }
            points[n++] = g.lowest;
            points[n++] = g.highest;
            std::sort(points, points + n, [](const CurvePoint& a, const CurvePoint& b) {
                return a.step < b.step;
            });
            for (std::size_t k = 0; k < n; ++k) {
                add(points[k]);
            }
        }
        if (g.breakAfter) {
            endRun();
        }
    }
    if (lastKept && (run.empty() || run.back().step < s.last.step) &&
        !groups.back().breakAfter) {
        add(s.last);
    }
    endRun();
    return curve;
}

}  // namespace tormil
