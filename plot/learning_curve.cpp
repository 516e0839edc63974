#include "plot/learning_curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "plot/svg_writer.h"
#include "system/file_replace.h"
#include "text/cp932.h"
#include "text/number_format.h"

namespace tormil {
namespace {

// Picture geometry, in SVG user units (pixels at 100 %). The right margin
// holds half of the widest step label (ten digits) centred on the frame's
// edge.
constexpr double kWidth = 720.0;
constexpr double kHeight = 450.0;
constexpr double kLeft = 75.0;
constexpr double kRight = 45.0;
constexpr double kTop = 62.0;
constexpr double kBottom = 58.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
static_assert(kPlotWidth == static_cast<double>(LogSummary::kColumns),
              "one summary column per pixel of the plot");

// Logs up to this many steps get a marker at every point.
constexpr std::int32_t kMarkedSteps = 100;
// The smoothing window: this share of the steps, at least kLeastWindow.
constexpr double kWindowShare = 0.02;
constexpr double kLeastWindow = 5.0;
// A cut-off this many decades beyond the errors is named, not drawn.
constexpr int kCutoffReach = 3;

constexpr const char* kLineColour = "#1f5fbf";
constexpr const char* kPaleColour = "#a9c2e8";
constexpr const char* kSmoothColour = "#0b2766";
constexpr const char* kCutoffColour = "#c0392b";
constexpr const char* kTickFontSize = "12";

std::string real(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// A step for axis ticks: 1, 2 or 5 times a power of ten, giving at most
// about seven ticks up to last.
std::int64_t tickStep(std::int64_t last) {
    std::int64_t step = 1;
    while (true) {
        for (std::int64_t factor : {1, 2, 5}) {
            if (last / (step * factor) <= 7) {
                return step * factor;
            }
        }
        step *= 10;
    }
}

struct Point {
    double x;
    double y;
};

// The step axis runs from 0 to end.
struct StepAxis {
    double end;
    double x(double step) const { return kLeft + step / end * kPlotWidth; }
};

// Points drawn as runs of polylines; a run of one point is a dot.
struct Runs {
    std::vector<std::vector<Point>> runs{{}};

    void add(Point p) { runs.back().push_back(p); }
    void end() {
        if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    // The way the line travels up and down, in pixels.
    double verticalTravel() const {
        double travel = 0.0;
        for (const auto& run : runs) {
            for (std::size_t i = 1; i < run.size(); ++i) {
                travel += std::abs(run[i].y - run[i - 1].y);
            }
        }
        return travel;
    }
};

std::string pointList(const std::vector<Point>& run) {
    std::string points;
    for (const Point& p : run) {
        if (!points.empty()) {
            points += ' ';
        }
        points += svgNumber(p.x);
        points += ',';
        points += svgNumber(p.y);
    }
    return points;
}

// A run of one point is a dot, unless markers show every point anyway.
void drawRuns(SvgWriter& svg, const Runs& runs, const char* colour, double width,
              const char* kind, bool dots) {
    for (const auto& run : runs.runs) {
        if (run.size() == 1 && dots) {
            svg.element("circle", {{"class", kind},
                                   {"cx", run[0].x},
                                   {"cy", run[0].y},
                                   {"r", width + 1.0},
                                   {"fill", colour}});
        } else if (run.size() > 1) {
            svg.element("polyline", {{"class", kind},
                                     {"fill", "none"},
                                     {"stroke", colour},
                                     {"stroke-width", width},
                                     {"stroke-linejoin", "round"},
                                     {"points", pointList(run)}});
        }
    }
}

// The error axis: whole decades from low to high, the cut-off's place.
struct ErrorAxis {
    int low = -1;
    int high = 0;
    bool cutoffDrawn = false;
    int cutoffBeyond = 0;  // -1 below the axis, 1 above, 0 on it or none

    double y(double logValue) const {
        return kTop + (high - logValue) / (high - low) * kPlotHeight;
    }
    double yOfError(double error) const {
        return error > 0.0 ? y(std::log10(error)) : kTop + kPlotHeight;
    }
};

ErrorAxis errorAxis(const LogSummary& s, double cutoff) {
    ErrorAxis axis;
    const bool hasCutoff = cutoff > 0.0 && std::isfinite(cutoff);
    const double cutoffLog = hasCutoff ? std::log10(cutoff) : 0.0;
    if (s.highestPositive > 0.0) {
        axis.low = static_cast<int>(std::floor(std::log10(s.lowestPositive)));
        axis.high = static_cast<int>(std::ceil(std::log10(s.highestPositive)));
        if (hasCutoff) {
            if (cutoffLog < axis.low - kCutoffReach) {
                axis.cutoffBeyond = -1;
            } else if (cutoffLog > axis.high + kCutoffReach) {
                axis.cutoffBeyond = 1;
            } else {
                // A decade further where the cut-off would lie on the
                // frame, so that its line shows.
                axis.low = std::min(axis.low, static_cast<int>(std::ceil(cutoffLog)) - 1);
                axis.high = std::max(axis.high, static_cast<int>(std::floor(cutoffLog)) + 1);
                axis.cutoffDrawn = true;
            }
        }
        if (axis.high <= axis.low) {
            axis.high = axis.low + 1;
        }
    } else if (hasCutoff) {
        axis.low = static_cast<int>(std::floor(cutoffLog)) - 1;
        axis.high = axis.low + 2;
        axis.cutoffDrawn = true;
    }
    return axis;
}

// The label of 10^e: "10" with the exponent raised, in every case, so that
// all the error labels read alike.
void decadeLabel(SvgWriter& svg, int e, double x, double y) {
    svg.open("text", {{"x", x}, {"y", y}, {"text-anchor", "end"}});
    svg.text("10");
    const std::string exponent = e < 0 ? "\xe2\x88\x92" + std::to_string(-e)  // U+2212 minus
                                       : std::to_string(e);
    svg.element("tspan", {{"dy", -5}, {"font-size", 9}}, exponent);
    svg.close();
}

std::string summaryLine(const LogSummary& s) {
    std::string line = std::to_string(s.lines) + (s.lines == 1 ? " step logged" : " steps logged");
    if (s.lines == 1) {
        line += ", error " + real(s.first.error) + " at step " + std::to_string(s.first.step);
    } else if (s.lines > 1) {
        line += ", error " + real(s.first.error) + " at step " + std::to_string(s.first.step) +
                ", " + real(s.last.error) + " at step " + std::to_string(s.last.step);
    }
    return line;
}

// The moving average of log10(error), one point per column that has
// positive finite errors, and the window's length in steps.
Runs smoothedLine(const LogSummary& s, double stepsPerColumn, const StepAxis& steps,
                  const ErrorAxis& axis, std::int64_t& windowSteps) {
    const double wanted = std::max(kLeastWindow, std::round(s.lastStep * kWindowShare));
    const auto half = static_cast<std::ptrdiff_t>(
        std::max(1.0, std::round(wanted / stepsPerColumn)) / 2);
    windowSteps = static_cast<std::int64_t>(std::llround((2 * half + 1) * stepsPerColumn));
    Runs runs;
    const auto n = static_cast<std::ptrdiff_t>(LogSummary::kColumns);
    double sum = 0.0;
    std::int64_t count = 0;
    // The window [c - half, c + half], slid along the columns.
    for (std::ptrdiff_t c = 0; c < half && c < n; ++c) {
        sum += s.columns[c].logSum;
        count += s.columns[c].logCount;
    }
    for (std::ptrdiff_t c = 0; c < n; ++c) {
        if (c + half < n) {
            sum += s.columns[c + half].logSum;
            count += s.columns[c + half].logCount;
        }
        if (c - half - 1 >= 0) {
            sum -= s.columns[c - half - 1].logSum;
            count -= s.columns[c - half - 1].logCount;
        }
        const CurveColumn& column = s.columns[c];
        if (column.logCount > 0 && count > 0) {
            runs.add({steps.x(column.stepSum / static_cast<double>(column.logCount)),
                      axis.y(sum / static_cast<double>(count))});
        } else if (column.lines > 0) {
            runs.end();
        }
    }
    return runs;
}

// What every step of the drawing shares: the summary, both axes, and
// whether every point gets a marker.
struct Plot {
    const LogSummary& s;
    ErrorAxis axis;
    StepAxis steps;
    std::int64_t stepEnd;
    bool marked;
    double bottom() const { return kTop + kPlotHeight; }
    double right() const { return kLeft + kPlotWidth; }
};

Plot plotOf(const LogSummary& s, double cutoffError) {
    const bool marked = s.lastStep > 0 && s.lastStep <= kMarkedSteps;
    const std::int64_t stepEnd =
        marked ? std::int64_t{s.lastStep} + 1 : std::max<std::int64_t>(s.lastStep, 1);
    return {s, errorAxis(s, cutoffError), StepAxis{static_cast<double>(stepEnd)}, stepEnd,
            marked};
}

// The labelled decades: every one, or every few when there are many.
struct DecadeLabels {
    int every = 1;
    bool operator()(int e) const { return e % every == 0; }
};

DecadeLabels decadeLabels(const ErrorAxis& axis) {
    const int decades = axis.high - axis.low;
    DecadeLabels labels;
    for (int factor : {1, 2, 5, 10, 20, 50, 100, 200}) {
        labels.every = factor;
        if (decades / factor <= 12) {
            break;
        }
    }
    return labels;
}

// The background, the title and, below it, the summary line.
void drawHeading(SvgWriter& svg, const LogSummary& s, std::string_view title) {
    svg.element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
    svg.element("text",
                {{"x", kWidth / 2},
                 {"y", 24},
                 {"text-anchor", "middle"},
                 {"font-size", 17},
                 {"font-weight", "bold"}},
                validUtf8(title) ? std::string(title) : cp932ToUtf8(title));
    svg.element("text",
                {{"x", kWidth / 2},
                 {"y", 44},
                 {"text-anchor", "middle"},
                 {"font-size", 12},
                 {"fill", "#444"}},
                summaryLine(s));
}

// A line at every labelled power of ten, fainter ones at 2 to 9 times each
// power while there is room for them; a line at every step tick.
void drawGrid(SvgWriter& svg, const Plot& plot) {
    const ErrorAxis& axis = plot.axis;
    const int decades = axis.high - axis.low;
    const DecadeLabels labelled = decadeLabels(axis);
    svg.open("g", {{"stroke-width", 1}});
    for (int e = axis.low; e <= axis.high; ++e) {
        if (e < axis.high && decades <= 8) {
            for (int m = 2; m <= 9; ++m) {
                const double y = axis.y(e + std::log10(static_cast<double>(m)));
                svg.element("line", {{"x1", kLeft}, {"y1", y}, {"x2", plot.right()}, {"y2", y},
                                     {"stroke", "#eee"}});
            }
        }
        if (labelled(e)) {
            const double y = axis.y(e);
            svg.element("line", {{"x1", kLeft}, {"y1", y}, {"x2", plot.right()}, {"y2", y},
                                 {"stroke", "#bbb"}});
        }
    }
    const std::int64_t xTick = tickStep(plot.stepEnd);
    for (std::int64_t step = 0; step <= plot.stepEnd; step += xTick) {
        const double x = plot.steps.x(static_cast<double>(step));
        svg.element("line", {{"x1", x}, {"y1", kTop}, {"x2", x}, {"y2", plot.bottom()},
                             {"stroke", "#eee"}});
    }
    svg.close();
}

// Tick labels, all in one font: the error axis's as powers of ten, the step
// axis's as whole steps.
void drawTicks(SvgWriter& svg, const Plot& plot) {
    const DecadeLabels labelled = decadeLabels(plot.axis);
    svg.open("g", {{"class", "error-ticks"}, {"font-size", kTickFontSize}, {"fill", "#222"}});
    for (int e = plot.axis.low; e <= plot.axis.high; ++e) {
        if (labelled(e)) {
            decadeLabel(svg, e, kLeft - 6, plot.axis.y(e) + 4);
        }
    }
    svg.close();
    svg.open("g", {{"class", "step-ticks"},
                   {"font-size", kTickFontSize},
                   {"fill", "#222"},
                   {"text-anchor", "middle"}});
    const std::int64_t xTick = tickStep(plot.stepEnd);
    for (std::int64_t step = 0; step <= plot.stepEnd; step += xTick) {
        svg.element("text",
                    {{"x", plot.steps.x(static_cast<double>(step))}, {"y", plot.bottom() + 17}},
                    std::to_string(step));
    }
    svg.close();
}

// The axis titles and the frame around the plot.
void drawFrame(SvgWriter& svg) {
    svg.element("text",
                {{"x", kLeft + kPlotWidth / 2},
                 {"y", kHeight - 14},
                 {"text-anchor", "middle"},
                 {"font-size", 14}},
                "learning step");
    svg.element("text",
                {{"transform", "translate(22 " + svgNumber(kTop + kPlotHeight / 2) + ") rotate(-90)"},
                 {"text-anchor", "middle"},
                 {"font-size", 14}},
                "mean error (log scale)");
    svg.element("rect", {{"x", kLeft},
                         {"y", kTop},
                         {"width", kPlotWidth},
                         {"height", kPlotHeight},
                         {"fill", "none"},
                         {"stroke", "#222"},
                         {"stroke-width", 1}});
}

// The cut-off: a dashed line with its value, or the value alone at the edge
// it lies beyond.
void drawCutoff(SvgWriter& svg, const Plot& plot, double cutoffError) {
    if (plot.axis.cutoffDrawn) {
        const double y = plot.axis.yOfError(cutoffError);
        svg.element("line", {{"class", "cutoff"},
                             {"x1", kLeft},
                             {"y1", y},
                             {"x2", plot.right()},
                             {"y2", y},
                             {"stroke", kCutoffColour},
                             {"stroke-width", 1.4},
                             {"stroke-dasharray", "7 5"}});
        // At the left end: a job that stops at its cut-off ends there, at
        // the right, and a falling curve is high on the left.
        const double labelY = y - 5 < kTop + 12 ? y + 14 : y - 5;
        svg.element("text",
                    {{"x", kLeft + 5},
                     {"y", labelY},
                     {"font-size", 11},
                     {"fill", kCutoffColour},
                     {"stroke", "white"},
                     {"stroke-width", 3},
                     {"paint-order", "stroke"}},
                    "cut-off " + real(cutoffError));
    } else if (plot.axis.cutoffBeyond != 0) {
        // Below: at the bottom left, above: at the top right, where a
        // falling curve leaves room.
        const bool below = plot.axis.cutoffBeyond < 0;
        svg.element("text",
                    {{"x", below ? kLeft + 5 : plot.right() - 5},
                     {"y", below ? plot.bottom() - 6 : kTop + 15},
                     {"text-anchor", below ? "start" : "end"},
                     {"font-size", 11},
                     {"fill", kCutoffColour},
                     {"stroke", "white"},
                     {"stroke-width", 3},
                     {"paint-order", "stroke"}},
                    "cut-off " + real(cutoffError) +
                        (below ? ", below the axis" : ", above the axis"));
    }
}

// The log's line: in each column its first, lowest, highest and last point
// in step order; a break wherever an error is not finite. With markers, the
// points themselves too.
Runs logLine(const Plot& plot, std::vector<Point>& markers) {
    Runs line;
    for (const CurveColumn& c : plot.s.columns) {
        if (c.breakBefore || c.breakInside) {
            line.end();
        }
        if (c.finite > 0) {
            CurvePoint points[] = {c.first, c.lowest, c.highest, c.last};
            std::stable_sort(std::begin(points), std::end(points),
                             [](const CurvePoint& a, const CurvePoint& b) { return a.step < b.step; });
            const CurvePoint* previous = nullptr;
            for (const CurvePoint& p : points) {
                if (previous != nullptr && previous->step == p.step &&
                    previous->error == p.error) {
                    continue;
                }
                previous = &p;
                const Point at{plot.steps.x(p.step), plot.axis.yOfError(p.error)};
                line.add(at);
                if (plot.marked) {
                    markers.push_back(at);
                }
            }
        }
        if (c.breakAfter || c.breakInside) {
            line.end();
        }
    }
    return line;
}

// What the curve's step leaves for the legend: whether the log was drawn
// pale under its moving average, and that average's window.
struct Smoothing {
    bool noisy = false;
    std::int64_t windowSteps = 0;
};

// The log's line and its markers; over a noisy line, its moving average.
Smoothing drawCurve(SvgWriter& svg, const Plot& plot) {
    std::vector<Point> markers;
    const Runs line = logLine(plot, markers);
    Smoothing smoothing;
    const double stepsPerColumn =
        static_cast<double>(std::max<std::int64_t>(plot.s.lastStep, LogSummary::kColumns)) /
        static_cast<double>(LogSummary::kColumns);
    const Runs smooth =
        smoothedLine(plot.s, stepsPerColumn, plot.steps, plot.axis, smoothing.windowSteps);
    smoothing.noisy = line.verticalTravel() - smooth.verticalTravel() > 2 * kPlotWidth;
    const char* colour = smoothing.noisy ? kPaleColour : kLineColour;

    drawRuns(svg, line, colour, 1.4, "log", !plot.marked);
    for (const Point& p : markers) {
        svg.element("circle", {{"class", "marker"},
                               {"cx", p.x},
                               {"cy", p.y},
                               {"r", 4.5},
                               {"fill", colour},
                               {"stroke", "white"},
                               {"stroke-width", 1}});
    }
    if (smoothing.noisy) {
        drawRuns(svg, smooth, kSmoothColour, 2.2, "smoothed", true);
    }
    return smoothing;
}

// The moving average's legend, below the plot and left of the axis title,
// where it covers nothing.
void drawLegend(SvgWriter& svg, const Smoothing& smoothing) {
    if (!smoothing.noisy) {
        return;
    }
    const double y = kHeight - 14;
    svg.element("line", {{"x1", kLeft},
                         {"y1", y - 4},
                         {"x2", kLeft + 18},
                         {"y2", y - 4},
                         {"stroke", kSmoothColour},
                         {"stroke-width", 2.2}});
    svg.element("text", {{"x", kLeft + 23}, {"y", y}, {"font-size", 11}, {"fill", "#222"}},
                "moving average over " + std::to_string(smoothing.windowSteps) + " steps");
}

// A log without a positive finite error has no line to show: the plot says so.
void drawNothingLogged(SvgWriter& svg, const LogSummary& s) {
    if (s.highestPositive > 0.0) {
        return;
    }
    svg.element("text",
                {{"x", kLeft + kPlotWidth / 2},
                 {"y", kTop + kPlotHeight / 2},
                 {"text-anchor", "middle"},
                 {"font-size", 14},
                 {"fill", "#a00"}},
                "no positive finite error logged");
}

}  // namespace

std::string learningCurveSvg(const LogSummary& s, std::string_view title, double cutoffError) {
    const Plot plot = plotOf(s, cutoffError);
    // Japanese faces after the Latin ones, for titles in Japanese.
    SvgWriter svg(kWidth, kHeight,
                  {{"font-family",
                    "DejaVu Sans, Arial, Meiryo, Yu Gothic, MS PGothic, IPAPGothic, sans-serif"}});
    drawHeading(svg, s, title);
    drawGrid(svg, plot);
    drawTicks(svg, plot);
    drawFrame(svg);
    drawCutoff(svg, plot, cutoffError);
    const Smoothing smoothing = drawCurve(svg, plot);
    drawLegend(svg, smoothing);
    drawNothingLogged(svg, s);
    return svg.finish();
}

std::string learningCurveFileName(const std::string& logFile) {
    return logFile + ".svg";
}

bool writeLearningCurve(const std::string& logFile, std::string_view title, double cutoffError,
                        CurveFailure& failure) {
    const auto summary = std::make_unique<LogSummary>();
    if (!summariseLog(logFile, *summary, failure)) {
        return false;
    }
    const std::string svg = learningCurveSvg(*summary, title, cutoffError);
    const std::string picture = learningCurveFileName(logFile);
    // As it is: the document's lines end in LF on every system.
    failure = CurveFailure{picture, replaceWhole(picture, svg, WriteMode::binary)};
    return failure.error == 0;
}

}  // namespace tormil
