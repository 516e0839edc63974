#include "plot/learning_curve.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "plot/svg_writer.h"
#include "system/file_open.h"
#include "system/file_replace.h"
#include "text/cp932.h"
#include "text/number_format.h"
#include "text/system_reason.h"

namespace tormil {
namespace {

// ---------------------------------------------------------------------------
// Reading the log.

// The longest line the program logs is 11 + 1 + 13 bytes and a CR; a line is
// looked at no further than this, so that no line, however long, costs more
// memory than this.
constexpr std::size_t kMaxLine = 64;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The special values as the log writes them (see formatReal), each with the
// value that gives that text back.
struct SpecialValue {
    std::string_view text;
    std::uint64_t bits;
};
constexpr SpecialValue kSpecialValues[] = {
    {"1.#INF", 0x7FF0000000000000},   {"-1.#INF", 0xFFF0000000000000},
    {"-1.#IND", 0xFFF8000000000000},  {"1.#QNAN", 0x7FF8000000000001},
    {"-1.#QNAN", 0xFFF8000000000001}, {"1.#SNAN", 0x7FF0000000000001},
    {"-1.#SNAN", 0xFFF0000000000001},
};

bool readError(std::string_view token, double& error) {
    double value = 0.0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ptr == token.data() + token.size()) {
        if (result.ec == std::errc()) {
            error = value;
            return true;
        }
        if (result.ec == std::errc::result_out_of_range) {
            // Too large or too small for a double, which only the exponent
            // can make it within kMaxLine bytes: an infinity, or a zero.
            const std::size_t e = token.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < token.size() &&
                              token[e + 1] == '-';
            error = std::copysign(tiny ? 0.0 : kInfinity, token[0] == '-' ? -1.0 : 1.0);
            return true;
        }
    }
    for (const SpecialValue& special : kSpecialValues) {
        if (token == special.text) {
            error = std::bit_cast<double>(special.bits);
            return true;
        }
    }
    return false;
}

// One line of a log, without its line break, cut to kMaxLine bytes; whole
// tells whether it was cut. True, with the point, when the line counts.
bool readLine(std::string_view line, bool whole, CurvePoint& point) {
    const char* const end = line.data() + line.size();
    std::int32_t step = 0;
    const auto stepRead = std::from_chars(line.data(), end, step);
    if (stepRead.ec != std::errc() || stepRead.ptr == end || *stepRead.ptr != '\t' || step < 1) {
        return false;
    }
    const std::string_view rest(stepRead.ptr + 1, static_cast<std::size_t>(end - stepRead.ptr - 1));
    const std::size_t tokenEnd = rest.find_first_of("\r\t ");
    if (tokenEnd == std::string_view::npos && !whole) {
        return false;  // the error may go on past the part looked at
    }
    const std::string_view token = rest.substr(0, tokenEnd);
    if (token.empty() || !readError(token, point.error)) {
        return false;
    }
    point.step = step;
    return true;
}

// Splits bytes given in pieces of any size into lines, and hands every line
// that counts to the consumer; the same points come out however the bytes
// are cut into pieces.
template <class Consumer>
class LineSplitter {
  public:
    explicit LineSplitter(Consumer& consumer) : consumer_(consumer) {}

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto* lineBreak =
                static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
            const std::size_t length = lineBreak != nullptr
                                           ? static_cast<std::size_t>(lineBreak - bytes.data())
                                           : bytes.size();
            const std::string_view piece = bytes.substr(0, length);
            if (lineBreak != nullptr && partialLength_ == 0 && !cut_) {
                line(piece.substr(0, kMaxLine), piece.size() <= kMaxLine);
            } else {
                const std::size_t room = kMaxLine - partialLength_;
                const std::size_t taken = std::min(room, piece.size());
                std::memcpy(partial_ + partialLength_, piece.data(), taken);
                partialLength_ += taken;
                cut_ = cut_ || piece.size() > room;
                if (lineBreak != nullptr) {
                    endLine();
                }
            }
            bytes.remove_prefix(lineBreak != nullptr ? length + 1 : length);
        }
    }

    // The last line, which may have no line break.
    void finish() {
        if (partialLength_ > 0 || cut_) {
            endLine();
        }
    }

  private:
    void endLine() {
        line(std::string_view(partial_, partialLength_), !cut_);
        partialLength_ = 0;
        cut_ = false;
    }

    void line(std::string_view text, bool whole) {
        CurvePoint point;
        if (readLine(text, whole, point)) {
            consumer_(point);
        }
    }

    Consumer& consumer_;
    char partial_[kMaxLine];
    std::size_t partialLength_ = 0;
    bool cut_ = false;
};

// The column of a step, for a log whose largest step is lastStep.
std::size_t columnOf(std::int32_t step, std::int32_t lastStep) {
    const std::int64_t span = std::max<std::int64_t>(lastStep, LogSummary::kColumns);
    const std::int64_t column = (static_cast<std::int64_t>(step) - 1) *
                                static_cast<std::int64_t>(LogSummary::kColumns) / span;
    // A log that grew between the two reads may hold later steps.
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(column, 0, LogSummary::kColumns - 1));
}

// The second read: every point into its column.
class Summariser {
  public:
    // summary is to be fresh (default-constructed).
    Summariser(LogSummary& summary, std::int32_t lastStep) : s_(summary) {
        s_.lastStep = lastStep;
    }

    void operator()(const CurvePoint& p) {
        if (s_.lines == 0) {
            s_.first = p;
        }
        s_.last = p;
        ++s_.lines;
        CurveColumn& c = s_.columns[columnOf(p.step, s_.lastStep)];
        ++c.lines;
        if (!std::isfinite(p.error)) {
            (c.finite == 0 ? c.breakBefore : c.breakAfter) = true;
            return;
        }
        if (c.finite == 0) {
            c.first = c.lowest = c.highest = p;
        } else {
            if (c.breakAfter) {
                c.breakInside = true;
                c.breakAfter = false;
            }
            if (p.error < c.lowest.error) {
                c.lowest = p;
            }
            if (p.error > c.highest.error) {
                c.highest = p;
            }
        }
        c.last = p;
        ++c.finite;
        if (p.error > 0.0) {
            c.logSum += std::log10(p.error);
            c.stepSum += p.step;
            ++c.logCount;
            if (s_.lowestPositive == 0.0 || p.error < s_.lowestPositive) {
                s_.lowestPositive = p.error;
            }
            s_.highestPositive = std::max(s_.highestPositive, p.error);
        }
    }

  private:
    LogSummary& s_;
};

// The first read: the largest step.
struct LastStep {
    std::int32_t value = 0;
    void operator()(const CurvePoint& p) { value = std::max(value, p.step); }
};

// A log opened for reading, never a device or a FIFO.
class LogFile {
  public:
    ~LogFile() {
        if (fd_ >= 0) {
#ifdef _WIN32
            _close(fd_);
#else
            ::close(fd_);
#endif
        }
    }

    bool open(const std::string& name, CurveFailure& failure) {
        failure = CurveFailure{name, 0};
        fd_ = openDescriptorWithoutWaiting(name, failure.error);
        if (fd_ < 0) {
            return false;
        }
#ifdef _WIN32
        struct _stati64 status;
        const bool known = _fstati64(fd_, &status) == 0;
        const bool regular = known && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
        struct stat status;
        const bool known = ::fstat(fd_, &status) == 0;
        const bool regular = known && S_ISREG(status.st_mode);
#endif
        if (!known) {
            failure.error = errno;
            return false;
        }
        if (!regular) {
            failure.error = kErrorNotRegularFile;
            return false;
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
        return true;
    }

    // Reads the file from its start, at most as many bytes as it held when
    // opened, into splitter.
    template <class Splitter>
    bool readAll(Splitter& splitter, CurveFailure& failure) {
#ifdef _WIN32
        const bool rewound = _lseeki64(fd_, 0, SEEK_SET) == 0;
#else
        const bool rewound = ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
        if (!rewound) {
            failure.error = errno;
            return false;
        }
        std::vector<char> buffer(1 << 16);
        std::uint64_t left = size_;
        while (left > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
#ifdef _WIN32
            const int got = _read(fd_, buffer.data(), static_cast<unsigned>(want));
#else
            const ssize_t got = ::read(fd_, buffer.data(), want);
#endif
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failure.error = errno;
                return false;
            }
            if (got == 0) {
                break;  // the file shrank meanwhile
            }
            splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            left -= static_cast<std::uint64_t>(got);
        }
        splitter.finish();
        return true;
    }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Drawing.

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

}  // namespace

bool summariseLog(const std::string& logFile, LogSummary& summary, CurveFailure& failure) {
    LogFile file;
    CurveFailure why;
    if (!file.open(logFile, why)) {
        failure = why;
        return false;
    }
    LastStep last;
    LineSplitter<LastStep> firstRead(last);
    if (!file.readAll(firstRead, why)) {
        failure = why;
        return false;
    }
    // On the heap: a summary is some 80 kB, more than a small thread's stack
    // may spare.
    const auto result = std::make_unique<LogSummary>();
    Summariser summariser(*result, last.value);
    LineSplitter<Summariser> secondRead(summariser);
    if (!file.readAll(secondRead, why)) {
        failure = why;
        return false;
    }
    summary = *result;
    return true;
}

LogSummary summariseLogText(std::string_view log) {
    LastStep last;
    LineSplitter<LastStep> firstRead(last);
    firstRead.feed(log);
    firstRead.finish();
    LogSummary summary;
    Summariser summariser(summary, last.value);
    LineSplitter<Summariser> secondRead(summariser);
    secondRead.feed(log);
    secondRead.finish();
    return summary;
}

std::string learningCurveSvg(const LogSummary& s, std::string_view title, double cutoffError) {
    const ErrorAxis axis = errorAxis(s, cutoffError);
    const int decades = axis.high - axis.low;
    const bool marked = s.lastStep > 0 && s.lastStep <= kMarkedSteps;
    const std::int64_t stepEnd =
        marked ? std::int64_t{s.lastStep} + 1 : std::max<std::int64_t>(s.lastStep, 1);
    const StepAxis steps{static_cast<double>(stepEnd)};
    const double bottom = kTop + kPlotHeight;
    const double right = kLeft + kPlotWidth;

    // Japanese faces after the Latin ones, for titles in Japanese.
    SvgWriter svg(kWidth, kHeight,
                  {{"font-family",
                    "DejaVu Sans, Arial, Meiryo, Yu Gothic, MS PGothic, IPAPGothic, sans-serif"}});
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

    // Grid: a line at every labelled power of ten, fainter ones at 2 to 9
    // times each power while there is room for them; a line at every step
    // tick. Many decades get a label every few.
    int every = 1;
    for (int factor : {1, 2, 5, 10, 20, 50, 100, 200}) {
        every = factor;
        if (decades / factor <= 12) {
            break;
        }
    }
    const auto labelled = [&](int e) { return e % every == 0; };
    const std::int64_t xTick = tickStep(stepEnd);
    svg.open("g", {{"stroke-width", 1}});
    for (int e = axis.low; e <= axis.high; ++e) {
        if (e < axis.high && decades <= 8) {
            for (int m = 2; m <= 9; ++m) {
                const double y = axis.y(e + std::log10(static_cast<double>(m)));
                svg.element("line", {{"x1", kLeft}, {"y1", y}, {"x2", right}, {"y2", y},
                                     {"stroke", "#eee"}});
            }
        }
        if (labelled(e)) {
            const double y = axis.y(e);
            svg.element("line", {{"x1", kLeft}, {"y1", y}, {"x2", right}, {"y2", y},
                                 {"stroke", "#bbb"}});
        }
    }
    for (std::int64_t step = 0; step <= stepEnd; step += xTick) {
        const double x = steps.x(static_cast<double>(step));
        svg.element("line",
                    {{"x1", x}, {"y1", kTop}, {"x2", x}, {"y2", bottom}, {"stroke", "#eee"}});
    }
    svg.close();

    // Tick labels, all in one font: the error axis's as powers of ten, the
    // step axis's as whole steps.
    svg.open("g", {{"class", "error-ticks"}, {"font-size", kTickFontSize}, {"fill", "#222"}});
    for (int e = axis.low; e <= axis.high; ++e) {
        if (labelled(e)) {
            decadeLabel(svg, e, kLeft - 6, axis.y(e) + 4);
        }
    }
    svg.close();
    svg.open("g", {{"class", "step-ticks"},
                   {"font-size", kTickFontSize},
                   {"fill", "#222"},
                   {"text-anchor", "middle"}});
    for (std::int64_t step = 0; step <= stepEnd; step += xTick) {
        svg.element("text", {{"x", steps.x(static_cast<double>(step))}, {"y", bottom + 17}},
                    std::to_string(step));
    }
    svg.close();

    // Axis titles and frame.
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

    // The cut-off: a dashed line with its value, or the value alone at the
    // edge it lies beyond.
    if (axis.cutoffDrawn) {
        const double y = axis.yOfError(cutoffError);
        svg.element("line", {{"class", "cutoff"},
                             {"x1", kLeft},
                             {"y1", y},
                             {"x2", right},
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
    } else if (axis.cutoffBeyond != 0) {
        // Below: at the bottom left, above: at the top right, where a
        // falling curve leaves room.
        const bool below = axis.cutoffBeyond < 0;
        svg.element("text",
                    {{"x", below ? kLeft + 5 : right - 5},
                     {"y", below ? bottom - 6 : kTop + 15},
                     {"text-anchor", below ? "start" : "end"},
                     {"font-size", 11},
                     {"fill", kCutoffColour},
                     {"stroke", "white"},
                     {"stroke-width", 3},
                     {"paint-order", "stroke"}},
                    "cut-off " + real(cutoffError) +
                        (below ? ", below the axis" : ", above the axis"));
    }

    // The log's line: in each column its first, lowest, highest and last
    // point in step order; a break wherever an error is not finite.
    Runs line;
    std::vector<Point> markers;
    for (const CurveColumn& c : s.columns) {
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
                const Point at{steps.x(p.step), axis.yOfError(p.error)};
                line.add(at);
                if (marked) {
                    markers.push_back(at);
                }
            }
        }
        if (c.breakAfter || c.breakInside) {
            line.end();
        }
    }
    std::int64_t windowSteps = 0;
    const double stepsPerColumn =
        static_cast<double>(std::max<std::int64_t>(s.lastStep, LogSummary::kColumns)) /
        static_cast<double>(LogSummary::kColumns);
    const Runs smooth = smoothedLine(s, stepsPerColumn, steps, axis, windowSteps);
    const bool noisy = line.verticalTravel() - smooth.verticalTravel() > 2 * kPlotWidth;

    drawRuns(svg, line, noisy ? kPaleColour : kLineColour, 1.4, "log", !marked);
    for (const Point& p : markers) {
        svg.element("circle", {{"class", "marker"},
                               {"cx", p.x},
                               {"cy", p.y},
                               {"r", 4.5},
                               {"fill", noisy ? kPaleColour : kLineColour},
                               {"stroke", "white"},
                               {"stroke-width", 1}});
    }
    if (noisy) {
        drawRuns(svg, smooth, kSmoothColour, 2.2, "smoothed", true);
        // The legend sits below the plot, left of the axis title, where it
        // covers nothing.
        const double y = kHeight - 14;
        svg.element("line", {{"x1", kLeft},
                             {"y1", y - 4},
                             {"x2", kLeft + 18},
                             {"y2", y - 4},
                             {"stroke", kSmoothColour},
                             {"stroke-width", 2.2}});
        svg.element("text", {{"x", kLeft + 23}, {"y", y}, {"font-size", 11}, {"fill", "#222"}},
                    "moving average over " + std::to_string(windowSteps) + " steps");
    }

    if (s.highestPositive <= 0.0) {
        svg.element("text",
                    {{"x", kLeft + kPlotWidth / 2},
                     {"y", kTop + kPlotHeight / 2},
                     {"text-anchor", "middle"},
                     {"font-size", 14},
                     {"fill", "#a00"}},
                    "no positive finite error logged");
    }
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
