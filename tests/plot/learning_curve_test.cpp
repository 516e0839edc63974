// The learning-curve picture: summarising a log, drawing it, writing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "plot/learning_curve.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/summaries.h"
#include "tests/support/texts_bytes.h"
#include "text/cp932.h"
#include "text/number_format.h"
#include "text/system_reason.h"
#include "text/texts.h"

#ifdef TORMIL_PNG
#include <png.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

using testing::cp;
using testing::ScratchDir;
using Points = std::vector<std::pair<double, double>>;

// ---------------------------------------------------------------------------
// Reading the document back.

// Every element <tag ...> of the document whose class is cls (any class
// when cls is empty), as the text of its start tag.
std::vector<std::string> elements(const std::string& svg, const std::string& tag,
                                  const std::string& cls = "") {
    std::vector<std::string> found;
    const std::string start = "<" + tag + " ";
    for (std::size_t at = svg.find(start); at != std::string::npos;
         at = svg.find(start, at + 1)) {
        const std::string element = svg.substr(at, svg.find('>', at) - at + 1);
        if (cls.empty() || element.find(" class=\"" + cls + "\"") != std::string::npos) {
            found.push_back(element);
        }
    }
    return found;
}

std::string attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "<none>";
    }
    const std::size_t start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

double number(const std::string& element, const std::string& name) {
    return std::stod(attribute(element, name));
}

Points pointsOf(const std::string& polyline) {
    Points points;
    const std::string list = attribute(polyline, "points");
    std::size_t p = 0;
    while (p < list.size()) {
        std::size_t next = list.find(' ', p);
        if (next == std::string::npos) {
            next = list.size();
        }
        const std::string pair = list.substr(p, next - p);
        const std::size_t comma = pair.find(',');
        points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
        p = next + 1;
    }
    return points;
}

// The points of every polyline of the class, one list each.
std::vector<Points> polylines(const std::string& svg, const std::string& cls) {
    std::vector<Points> lines;
    for (const std::string& element : elements(svg, "polyline", cls)) {
        lines.push_back(pointsOf(element));
    }
    return lines;
}

// Every text element inside the group of the class: its start tag and its
// content (line breaks, which SVG drops, left out).
std::vector<std::pair<std::string, std::string>> textsInGroup(const std::string& svg,
                                                              const std::string& cls) {
    std::vector<std::pair<std::string, std::string>> texts;
    const std::size_t group = svg.find("<g class=\"" + cls + "\"");
    if (group == std::string::npos) {
        return texts;
    }
    const std::size_t end = svg.find("</g>", group);
    for (std::size_t at = svg.find("<text", group); at < end; at = svg.find("<text", at + 1)) {
        const std::size_t start = svg.find('>', at) + 1;
        std::string content = svg.substr(start, svg.find("</text>", start) - start);
        content.erase(std::remove(content.begin(), content.end(), '\n'), content.end());
        texts.emplace_back(svg.substr(at, start - at), content);
    }
    return texts;
}

std::vector<std::string> labelsInGroup(const std::string& svg, const std::string& cls) {
    std::vector<std::string> labels;
    for (const auto& text : textsInGroup(svg, cls)) {
        labels.push_back(text.second);
    }
    return labels;
}

// The frame of the plot: left, top, right, bottom.
struct Frame {
    double left, top, right, bottom;
};
Frame frameOf(const std::string& svg) {
    for (const std::string& rect : elements(svg, "rect")) {
        if (attribute(rect, "fill") == "none") {
            const double x = number(rect, "x");
            const double y = number(rect, "y");
            return {x, y, x + number(rect, "width"), y + number(rect, "height")};
        }
    }
    ADD_FAILURE() << "no frame";
    return {};
}

// An error as the log writes it.
std::string real(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// A log of the given errors at steps 1, 2, 3...
std::string logOf(const std::vector<std::string>& errors) {
    std::string log;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        log += std::to_string(i + 1) + "\t" + errors[i] + "\n";
    }
    return log;
}

std::string svgOf(const std::string& log, double cutoff = 0.0, std::string_view title = "t") {
    return learningCurveSvg(summariseLogText(log), title, cutoff);
}

// ---------------------------------------------------------------------------
// Summarising the log.

TEST(LearningCurve, CountsTheLogsLinesAndSkipsTheRest) {
    const std::string overlong = "7\t0.5" + std::string(100, '0') + "\n";
    const struct {
        const char* what;
        std::string log;
        std::int64_t lines;
        std::int32_t lastStep;
        CurvePoint first, last;
    } cases[] = {
        {"empty", "", 0, 0, {}, {}},
        {"plain", "1\t0.5\n2\t0.25\n3\t0.125\n", 3, 3, {1, 0.5}, {3, 0.125}},
        {"CR LF, no last line break", "1\t0.5\r\n2\t1e-005", 2, 2, {1, 0.5}, {2, 1e-5}},
        {"exponent forms", "1\t1.23457e+006\n2\t4.94066e-324\n", 2, 2, {1, 1.23457e6},
         {2, 4.94066e-324}},
        {"beyond a double", "1\t1e999\n2\t-1e-999\n", 2, 2, {1, HUGE_VAL}, {2, -0.0}},
        {"trailing words", "1\t0.5 extra words\n2\t0.25\tmore\n", 2, 2, {1, 0.5}, {2, 0.25}},
        {"not log lines",
         "x\t0.5\n"
         "0\t0.5\n"    // steps count from 1
         "-3\t0.5\n"
         "4 0.5\n"     // a blank instead of the tab
         "5\t\n"       // no error
         "6\tabc\n"
         "\n"
         "9\t0.5\n",
         1, 9, {9, 0.5}, {9, 0.5}},
        // A line longer than any log line counts only when its error ends
        // early, and does not disturb the next line.
        {"overlong", overlong + "8\t0.5" + std::string(100, ' ') + "x\n", 1, 8, {8, 0.5},
         {8, 0.5}},
    };
    for (const auto& c : cases) {
        const LogSummary s = summariseLogText(c.log);
        EXPECT_EQ(s.lines, c.lines) << c.what;
        EXPECT_EQ(s.lastStep, c.lastStep) << c.what;
        EXPECT_EQ(s.first.step, c.first.step) << c.what;
        EXPECT_EQ(s.first.error, c.first.error) << c.what;
        EXPECT_EQ(s.last.step, c.last.step) << c.what;
        EXPECT_EQ(s.last.error, c.last.error) << c.what;
        EXPECT_EQ(std::signbit(s.last.error), std::signbit(c.last.error)) << c.what;
    }
}

// The subtitle names the first and last errors as the log wrote them: the
// special values come back as the same text, -1.#IND included.
TEST(LearningCurve, SubtitleWritesErrorsAsTheLogDoes) {
    for (const char* special :
         {"1.#INF", "-1.#INF", "-1.#IND", "1.#QNAN", "-1.#QNAN", "1.#SNAN", "-1.#SNAN"}) {
        const std::string svg = svgOf(logOf({special, "0.5", special}));
        const std::string expected = std::string("3 steps logged, error ") + special +
                                     " at step 1, " + special + " at step 3";
        EXPECT_NE(svg.find(">" + expected + "<"), std::string::npos) << special << "\n" << svg;
    }
    EXPECT_NE(svgOf("1\t1e-005\n").find(">1 step logged, error 1e-005 at step 1<"),
              std::string::npos);
    EXPECT_NE(svgOf("").find(">0 steps logged<"), std::string::npos);
    // A special value that is not the log's own is not an error.
    EXPECT_EQ(summariseLogText("1\t1.#IND\n2\t1.#INFINITY\n").lines, 0);
}

// The log read from a file gives the summary of its bytes, however its lines
// fall across the reads: here a line across the first 64 KiB boundary, a
// line far longer than a read, and no line break at the end.
TEST(LearningCurve, FileGivesThePictureOfItsBytes) {
    std::string log;
    std::int32_t step = 1;
    while (log.size() + 30 < 65530) {
        log += std::to_string(step) + "\t" + real(1.0 / step) + "\n";
        ++step;
    }
    log += std::string(65530 - log.size() - 1, 'x') + "\n";
    log += std::to_string(step++) + "\t0.00123\n";  // bytes 65530 to 65540
    log += std::string(200000, 'x') + "\n";
    log += std::to_string(step) + "\t-1.#IND";
    ScratchDir dir;
    dir.write("log.txt", log);
    LogSummary fromFile;
    CurveFailure failure;
    ASSERT_TRUE(summariseLog(dir.file("log.txt"), fromFile, failure)) << failure.error;
    EXPECT_EQ(fromFile.lines, step);
    EXPECT_EQ(fromFile.last.step, step);
    EXPECT_EQ(learningCurveSvg(fromFile, "t", 0.01), svgOf(log, 0.01));
    EXPECT_EQ(dir.readBytes("log.txt"), log);
}

TEST(LearningCurve, FailureNamesTheFileAndTheReason) {
    ScratchDir dir;
    LogSummary summary = summariseLogText("1\t0.5\n");
    CurveFailure failure;
    EXPECT_FALSE(summariseLog(dir.file("missing.txt"), summary, failure));
    EXPECT_EQ(failure.file, dir.file("missing.txt"));
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(summary.lines, 1);  // left as it was
}

#ifndef _WIN32
// A log that is not a regular file is never read: not a device that never
// ends (/dev/zero), nor a FIFO, whose opening and reading would wait for a
// writer, nor a directory.
TEST(LearningCurve, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/null"),
                                    dir.path().string()}) {
        LogSummary summary = summariseLogText("1\t0.5\n");
        CurveFailure failure;
        auto done = std::async(std::launch::async,
                               [&] { return summariseLog(name, summary, failure); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader waiting on the FIFO go, so that the test can end.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
            ADD_FAILURE() << name << " was waited on";
            done.wait();
            continue;
        }
        EXPECT_FALSE(done.get()) << name;
        EXPECT_EQ(failure.error, kErrorNotRegularFile) << name;
        EXPECT_EQ(failure.file, name);
        EXPECT_EQ(summary.lines, 1) << name;
    }
}

#else
// Windows names its devices too: NUL reads as empty, CON would wait for the
// keyboard. Neither is read (CON cannot even be opened without a console).
TEST(LearningCurve, RefusesWhatIsNotARegularFile) {
    for (const char* name : {"NUL", "CON"}) {
        LogSummary summary = summariseLogText("1\t0.5\n");
        CurveFailure failure;
        EXPECT_FALSE(summariseLog(name, summary, failure)) << name;
        EXPECT_EQ(summary.lines, 1) << name;
    }
    LogSummary summary;
    CurveFailure failure;
    EXPECT_FALSE(summariseLog("NUL", summary, failure));
    EXPECT_EQ(failure.error, kErrorNotRegularFile);
}
#endif

#ifndef _WIN32
// Summarising and drawing a log of tens of megabytes, in a process of its
// own, takes no more memory than a tiny log does, give or take a few
// megabytes: nowhere near the log's size.
TEST(LearningCurve, MemoryStaysBoundedHoweverLongTheLog) {
    ScratchDir dir;
    {
        std::FILE* out = std::fopen(dir.file("big.txt").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const char* errors[] = {"0.0123457", "0.00987654", "-1.#IND", "0.0111111"};
        std::string block;
        for (std::int32_t step = 1; step <= 3000000; ++step) {
            block += std::to_string(step);
            block += '\t';
            block += errors[step % 4];
            block += '\n';
            if (block.size() > (1 << 20)) {
                ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
                block.clear();
            }
        }
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
        ASSERT_EQ(std::fclose(out), 0);
    }
    dir.write("small.txt", "1\t0.5\n2\t0.25\n");
    const auto logSize = std::filesystem::file_size(dir.path() / "big.txt");
    ASSERT_GT(logSize, 40u << 20);

    // The peak resident size, in kilobytes, of the probe drawing one log.
    const auto peak = [&](const std::string& log) -> long {
        const pid_t child = fork();
        if (child == 0) {
            execl(TORMIL_CURVE_PROBE, TORMIL_CURVE_PROBE, log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the probe failed on " << log;
            return -1;
        }
        return usage.ru_maxrss;
    };
    const long small = peak(dir.file("small.txt"));
    const long big = peak(dir.file("big.txt"));
    ASSERT_GT(small, 0);
    EXPECT_LT(big - small, 8 * 1024) << "KB for a log of " << (logSize >> 20) << " MB";
    EXPECT_TRUE(dir.exists("big.txt.svg"));
    EXPECT_NE(dir.read("big.txt.svg").find(">3000000 steps logged, error 0.00987654 at step 1, "
                                           "0.0123457 at step 3000000<"),
              std::string::npos);
}
#endif

// ---------------------------------------------------------------------------
// The picture.

TEST(LearningCurve, ErrorAxisIsLogarithmicAndStepAxisLinear) {
    // 101 steps, past the marked short logs, falling a decade every 25.
    std::vector<std::string> errors;
    for (int s = 0; s <= 100; ++s) {
        errors.push_back(real(std::pow(10.0, -s / 25.0)));
    }
    const std::string svg = svgOf(logOf(errors));
    const auto lines = polylines(svg, "log");
    ASSERT_EQ(lines.size(), 1u) << svg;
    const Points& p = lines[0];
    ASSERT_EQ(p.size(), 101u);
    const double dx = p[1].first - p[0].first;
    const double dy = p[1].second - p[0].second;
    EXPECT_GT(dx, 0.0);
    EXPECT_GT(dy, 0.0);  // smaller errors lower down (SVG's y grows downward)
    for (std::size_t i = 1; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].first - p[i - 1].first, dx, 0.011) << i;
        EXPECT_NEAR(p[i].second - p[i - 1].second, dy, 0.011) << i;
    }
    // The line spans the frame: step 101 on the right edge, 10^0 at the top
    // and 10^-4 at the bottom.
    const Frame f = frameOf(svg);
    EXPECT_DOUBLE_EQ(p.back().first, f.right);
    EXPECT_DOUBLE_EQ(p.front().second, f.top);
    EXPECT_NEAR(p.back().second, f.bottom, 0.01);
    EXPECT_TRUE(elements(svg, "circle").empty());
    for (const char* text : {">learning step<", ">mean error (log scale)<", ">t<"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
}

// Every error label is 10 with a raised exponent, every step label a whole
// number, whatever the range: no mix of 0.001 and 1e-7 on one axis.
TEST(LearningCurve, TickLabelsReadAlike) {
    const struct {
        std::vector<std::string> errors;
        int low, high;
    } cases[] = {
        {{"1", "1e-009"}, -9, 0},
        {{"123", "0.5"}, -1, 3},
        {{"0.3", "0.2"}, -1, 0},  // within one decade: that whole decade
    };
    for (const auto& c : cases) {
        const std::string svg = svgOf(logOf(c.errors));
        const std::vector<std::string> labels = labelsInGroup(svg, "error-ticks");
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(c.high - c.low + 1)) << svg;
        for (int e = c.low; e <= c.high; ++e) {
            const std::string exponent =
                e < 0 ? "\xe2\x88\x92" + std::to_string(-e) : std::to_string(e);
            EXPECT_EQ(labels[static_cast<std::size_t>(e - c.low)],
                      "10<tspan dy=\"-5\" font-size=\"9\">" + exponent + "</tspan>");
        }
    }
    // Many decades get a label every few, still all alike.
    const std::vector<std::string> wide =
        labelsInGroup(svgOf(logOf({"1e+100", "1e-100"})), "error-ticks");
    ASSERT_GE(wide.size(), 5u);
    ASSERT_LE(wide.size(), 13u);
    for (const std::string& label : wide) {
        EXPECT_EQ(label.rfind("10<tspan", 0), 0u) << label;
    }
    const std::vector<std::string> steps =
        labelsInGroup(svgOf(logOf(std::vector<std::string>(20000, "0.5"))), "step-ticks");
    EXPECT_EQ(steps, (std::vector<std::string>{"0", "5000", "10000", "15000", "20000"}));
}

// The last step label is centred on the frame's right edge; the margin holds
// it for any step count a log can have (an estimate of 0.7 em per digit is
// above the width of the digits of the fonts named).
TEST(LearningCurve, StepLabelsStayInsideThePicture) {
    for (const char* last : {"7", "20000", "50000000", "2147483647"}) {
        const std::string svg = svgOf(std::string("1\t0.5\n") + last + "\t0.1\n");
        const double width = number(elements(svg, "svg")[0], "width");
        const auto labels = textsInGroup(svg, "step-ticks");
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(attribute(svg.substr(svg.find("<g class=\"step-ticks\"")), "font-size"), "12");
        double rightmost = 0.0;
        for (const auto& [tag, digits] : labels) {
            rightmost = std::max(rightmost, number(tag, "x") + 0.7 * 12 * digits.size() / 2);
        }
        EXPECT_LE(rightmost, width) << last;
    }
}

// Up to 100 steps, every point gets a marker, inside the frame; a single
// step shows as a marker in the middle of the step axis.
TEST(LearningCurve, ShortLogsMarkEveryPoint) {
    for (std::size_t n : {1u, 2u, 5u, 100u, 101u}) {
        std::vector<std::string> errors;
        for (std::size_t i = 0; i < n; ++i) {
            errors.push_back(i % 2 ? "0.25" : "0.5");
        }
        const std::string svg = svgOf(logOf(errors));
        const std::vector<std::string> markers = elements(svg, "circle", "marker");
        const Frame f = frameOf(svg);
        if (n > 100) {
            EXPECT_TRUE(markers.empty());
            continue;
        }
        ASSERT_EQ(markers.size(), n);
        for (const std::string& m : markers) {
            EXPECT_GT(number(m, "cx") - number(m, "r"), f.left) << n;
            EXPECT_LT(number(m, "cx") + number(m, "r"), f.right) << n;
            EXPECT_GE(number(m, "r"), 4.0);
        }
        if (n == 1) {
            EXPECT_DOUBLE_EQ(number(markers[0], "cx"), (f.left + f.right) / 2);
            EXPECT_TRUE(elements(svg, "polyline").empty());
        }
    }
}

TEST(LearningCurve, NonFiniteErrorsBreakTheLineAndZeroSitsOnTheFloor) {
    const std::string svg = svgOf(logOf({"0.5", "-1.#IND", "0.25", "0.1", "1.#INF", "0", "0.2"}));
    const auto lines = polylines(svg, "log");
    ASSERT_EQ(lines.size(), 2u) << svg;  // steps 3-4 and 6-7; step 1 alone
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1].size(), 2u);
    EXPECT_DOUBLE_EQ(lines[1][0].second, frameOf(svg).bottom);  // the zero
    EXPECT_EQ(elements(svg, "circle", "marker").size(), 5u);    // every finite error

    // The same in a long log, where a pixel column holds many steps.
    std::vector<std::string> errors(10000, "0.5");
    errors[4989] = "-1.#IND";  // step 4990
    for (std::size_t i = 8000; i < 8100; ++i) {
        errors[i] = "1.#INF";
    }
    // 16 or 17 steps to a column: the column of step 4990 (steps 4985 to
    // 5000) stands apart, and the line stops at step 8000 and goes on from
    // 8101.
    const auto longLines = polylines(svgOf(logOf(errors)), "log");
    ASSERT_EQ(longLines.size(), 4u);
    const auto x = [](double step) { return 75 + step / 10000 * 600; };
    EXPECT_NEAR(longLines[0].back().first, x(4984), 0.005);
    EXPECT_NEAR(longLines[1].front().first, x(4985), 0.005);
    EXPECT_NEAR(longLines[1].back().first, x(5000), 0.005);
    EXPECT_NEAR(longLines[2].front().first, x(5001), 0.005);
    EXPECT_NEAR(longLines[2].back().first, x(8000), 0.005);
    EXPECT_NEAR(longLines[3].front().first, x(8101), 0.005);
    EXPECT_NEAR(longLines[3].back().first, x(10000), 0.005);
}

TEST(LearningCurve, NothingToDrawIsSaid) {
    for (const char* log : {"", "1\t-1.#IND\n", "1\t0\n2\t0\n"}) {
        const std::string svg = svgOf(log);
        EXPECT_NE(svg.find(">no positive finite error logged<"), std::string::npos) << log;
        EXPECT_NE(svg.find("</svg>"), std::string::npos);
    }
    EXPECT_EQ(svgOf("1\t0.5\n").find("no positive finite"), std::string::npos);
}

TEST(LearningCurve, LongLogKeepsItsOutlineInFewPoints) {
    const std::int32_t n = 100000;
    std::string log;
    for (std::int32_t s = 1; s <= n; ++s) {
        // Falling, with a single deep dip and a single spike to be kept.
        const double e = s == 31337 ? 1e-9 : s == 77777 ? 0.5 : 1.0 / s;
        log += std::to_string(s) + "\t" + real(e) + "\n";
    }
    const std::string svg = svgOf(log);
    EXPECT_LT(svg.size(), 200000u);
    const auto lines = polylines(svg, "log");
    ASSERT_EQ(lines.size(), 1u);
    const Points& p = lines[0];
    EXPECT_LE(p.size(), 4 * LogSummary::kColumns);
    // The extremes survive: the ends, the dip as the lowest point and the
    // spike as the highest one after step 50000. A short log through the
    // same points, on the same axes, says where they are drawn.
    const std::string reference =
        svgOf("1\t1\n31337\t1e-009\n50000\t2e-005\n77777\t0.5\n100000\t" + real(1.0 / n) + "\n");
    const Points r = polylines(reference, "log")[0];
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(p.front(), r[0]);
    EXPECT_EQ(p.back(), r[4]);
    double lowest = 0.0;
    double highestLate = 1e9;
    for (const auto& point : p) {
        lowest = std::max(lowest, point.second);
        if (point.first > r[2].first) {
            highestLate = std::min(highestLate, point.second);
        }
    }
    EXPECT_DOUBLE_EQ(lowest, r[1].second);
    EXPECT_DOUBLE_EQ(highestLate, r[3].second);
}

// A noisy log is drawn pale under its moving average; a smooth one is not.
TEST(LearningCurve, NoisyLogGetsASmoothedLine) {
    // Errors alternating between 0.1 and 0.001: every window's mean of
    // log10 is -2, so the smoothed line is flat at 10^-2.
    // 20400 steps are 34 to a column, half of each error.
    std::vector<std::string> errors;
    for (int s = 0; s < 20400; ++s) {
        errors.push_back(s % 2 ? "0.1" : "0.001");
    }
    const std::string noisy = svgOf(logOf(errors));
    const auto smooth = polylines(noisy, "smoothed");
    ASSERT_EQ(smooth.size(), 1u) << noisy;
    const Frame f = frameOf(noisy);
    const double middle = (f.top + f.bottom) / 2;  // 10^-2 on an axis from 10^-3 to 10^-1
    ASSERT_GE(smooth[0].size(), LogSummary::kColumns - 1);
    for (const auto& point : smooth[0]) {
        EXPECT_NEAR(point.second, middle, 0.01);
    }
    EXPECT_LT(smooth[0].front().first, f.left + 1);
    EXPECT_GT(smooth[0].back().first, f.right - 1);
    const std::string log = elements(noisy, "polyline", "log")[0];
    EXPECT_NE(attribute(log, "stroke"), attribute(elements(noisy, "polyline", "smoothed")[0],
                                                  "stroke"));
    // The window is 2 % of the steps, in whole columns, an odd number of
    // them so that it is centred on each.
    const std::size_t legend = noisy.find(">moving average over ");
    ASSERT_NE(legend, std::string::npos);
    const int window = std::stoi(noisy.substr(legend + 21));
    EXPECT_EQ(window % 34, 0);
    EXPECT_EQ(window / 34 % 2, 1);
    EXPECT_NEAR(window, 0.02 * 20400, 1.5 * 34);

    // A short noisy log still averages over at least five steps.
    std::vector<std::string> few;
    for (int s = 0; s < 60; ++s) {
        few.push_back(s % 2 ? "0.5" : "0.005");
    }
    EXPECT_NE(svgOf(logOf(few)).find(">moving average over 5 steps<"), std::string::npos);

    // Falling smoothly over five decades: no smoothed line, the line itself
    // in full colour.
    std::string falling;
    for (int s = 1; s <= 100000; ++s) {
        falling += std::to_string(s) + "\t" + real(1.0 / s) + "\n";
    }
    const std::string smoothSvg = svgOf(falling);
    EXPECT_TRUE(elements(smoothSvg, "polyline", "smoothed").empty());
    EXPECT_EQ(smoothSvg.find("moving average"), std::string::npos);
    EXPECT_NE(attribute(elements(smoothSvg, "polyline", "log")[0], "stroke"),
              attribute(log, "stroke"));
}

// A cut-off above zero is a dashed line at its height, labelled with its
// value; one far from the errors is named at the edge it lies beyond.
TEST(LearningCurve, CutoffIsALabelledDashedLine) {
    // The last error is the cut-off itself, so the line must pass through
    // the last point.
    const std::string log = logOf({"0.3", "0.1", "0.02", "0.005"});
    const std::string svg = svgOf(log, 0.005);
    const auto cutoff = elements(svg, "line", "cutoff");
    ASSERT_EQ(cutoff.size(), 1u) << svg;
    const auto markers = elements(svg, "circle", "marker");
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_DOUBLE_EQ(number(cutoff[0], "y1"), number(markers[3], "cy"));
    EXPECT_EQ(attribute(cutoff[0], "y1"), attribute(cutoff[0], "y2"));
    EXPECT_NE(attribute(cutoff[0], "stroke-dasharray"), "<none>");
    EXPECT_NE(svg.find(">cut-off 0.005<"), std::string::npos);

    const struct {
        double cutoff;
        bool line;
        const char* label;
    } cases[] = {
        {0.0, false, nullptr},
        {-1.0, false, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), false, nullptr},
        {std::numeric_limits<double>::infinity(), false, nullptr},
        {1e-5, true, ">cut-off 1e-005<"},  // two decades below: the axis grows
        {1e-20, false, ">cut-off 1e-020, below the axis<"},
        {1e+10, false, ">cut-off 1e+010, above the axis<"},
    };
    for (const auto& c : cases) {
        const std::string s = svgOf(log, c.cutoff);
        EXPECT_EQ(elements(s, "line", "cutoff").size(), c.line ? 1u : 0u) << c.cutoff;
        if (c.label != nullptr) {
            EXPECT_NE(s.find(c.label), std::string::npos) << c.cutoff;
        } else {
            EXPECT_EQ(s.find("cut-off"), std::string::npos) << c.cutoff;
        }
    }
    // A cut-off on a power of ten at the axis's end gets a decade more, so
    // that it does not vanish into the frame; so does one with no error to
    // draw.
    for (const std::string& l : {logOf({"0.5", "0.2"}), std::string("1\t-1.#IND\n")}) {
        const std::string s = svgOf(l, 0.1);
        const auto line = elements(s, "line", "cutoff");
        ASSERT_EQ(line.size(), 1u) << l;
        const Frame f = frameOf(s);
        EXPECT_GT(number(line[0], "y1"), f.top + 10) << l;
        EXPECT_LT(number(line[0], "y1"), f.bottom - 10) << l;
    }
}

// The document is UTF-8 always: a UTF-8 title as it is, any other as CP932,
// and what is neither, or is no XML character, as U+FFFD.
TEST(LearningCurve, TitleIsWrittenInUtf8) {
    const std::string r = "\xef\xbf\xbd";
    const struct {
        std::string title;
        std::string shown;
    } cases[] = {
        {"job.txt", "job.txt"},
        {"学習.txt", "学習.txt"},
        {"\x8a\x77\x8f\x4b.txt", "学習.txt"},   // CP932
        {"\xb1\xb2.txt", "ｱｲ.txt"},             // CP932 half-width katakana
        {"\x8a\x77\x85.txt", "学" + r + ".txt"},  // CP932 with a byte that is none
        {"a<b>&\"c\".txt", "a&lt;b&gt;&amp;\"c\".txt"},
        {"a\x01z", "a" + r + "z"},
    };
    for (const auto& c : cases) {
        const std::string svg = svgOf("1\t0.5\n", 0.0, c.title);
        EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        EXPECT_TRUE(validUtf8(svg)) << ::testing::PrintToString(c.title);
        EXPECT_NE(svg.find(">" + c.shown + "</text>"), std::string::npos)
            << ::testing::PrintToString(c.title);
    }
}

TEST(LearningCurve, WrittenBesideTheLogWithSvgAppended) {
    EXPECT_EQ(learningCurveFileName("log.txt"), "log.txt.svg");
    EXPECT_EQ(learningCurveFileName("out/curve"), "out/curve.svg");
    ScratchDir dir;
    const std::string log = "1\t0.5\n2\t0.25\n3\t0.125\n";
    dir.write("log.txt", log);
    dir.write("log.txt.svg", "an older picture");
    CurveFailure failure;
    ASSERT_TRUE(writeLearningCurve(dir.file("log.txt"), "job.txt", 0.2, failure)) << failure.error;
    EXPECT_EQ(dir.readBytes("log.txt.svg"), svgOf(log, 0.2, "job.txt"));
    EXPECT_EQ(dir.readBytes("log.txt"), log);

    // Failures name the file; nothing is left behind.
    EXPECT_FALSE(writeLearningCurve(dir.file("none.txt"), "job.txt", 0.0, failure));
    EXPECT_EQ(failure.file, dir.file("none.txt"));
    EXPECT_EQ(failure.error, ENOENT);
    std::filesystem::create_directory(dir.path() / "taken.txt.svg");
    dir.write("taken.txt", "1\t0.5\n");
    EXPECT_FALSE(writeLearningCurve(dir.file("taken.txt"), "job.txt", 0.0, failure));
    EXPECT_EQ(failure.file, dir.file("taken.txt.svg"));
    EXPECT_EQ(failure.error, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.txt.svg"));
    EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"log.txt", "log.txt.svg", "taken.txt",
                                               "taken.txt.svg"}));
}


#ifndef _WIN32
// Through the batch: each job's picture marks the job's own cut-off, and a
// log that is a device is not read back (reading /dev/zero would never end):
// one warning, and the batch ends well.
TEST(LearningCurve, BatchDrawsEachJobWithItsCutoffAndSkipsDevices) {
    ScratchDir dir;
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");  // inside (0, 1): no warning
    dir.write("a.job", "300 0.01 4 2 3 1 in.txt out.txt a.w a.rep a.log 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("z.job", "50 0 4 2 3 1 in.txt out.txt z.w z.rep /dev/zero 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "2 a.job z.job\n");
    const auto run = testing::runProgram(dir.path(), "", {"--mode", "1", "--plot"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(testing::withoutSummaries(run.err),
              cp(texts::warning) + "/dev/zero" + cp(texts::fileNotOpened) +
                  cp(texts::whyNotOpenedOpen) + "/dev/zero" + cp(texts::whyNotOpenedMiddle) +
                  cp(texts::reasonNotRegular) + "\n");
    const std::string svg = dir.read("a.log.svg");
    EXPECT_EQ(elements(svg, "line", "cutoff").size(), 1u);
    EXPECT_NE(svg.find(">cut-off 0.01<"), std::string::npos);
    EXPECT_TRUE(dir.exists("z.w"));
}
#endif

// A picture whose name is one of the job's own files is not drawn: here the
// log's name with ".svg" is the teacher input's.
TEST(LearningCurve, BatchNeverDrawsOverAFileOfTheJob) {
    ScratchDir dir;
    dir.write("a.log.svg", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");  // inside (0, 1): no warning
    dir.write("a.job", "30 0 4 2 3 1 a.log.svg out.txt a.w a.rep a.log 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1 a.job\n");
    const auto run = testing::runProgram(dir.path(), "", {"--mode", "1", "--plot"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.readBytes("a.log.svg"), "0 0\n0 1\n1 0\n1 1\n");
    EXPECT_EQ(testing::withoutSummaries(run.err), cp(texts::warning) + "a.log.svg" +
                                                      cp(texts::notWritten) +
                                                      cp(texts::reasonBatchFile) +
                                                      cp(texts::reasonClose));
}

#ifdef TORMIL_RSVG_CONVERT
// Renders a document to PNG with the renderer; true when it succeeds.
bool render(const ScratchDir& dir, const std::string& name, const std::string& svg) {
    dir.write(name + ".svg", svg);
    const std::string command = std::string(TORMIL_RSVG_CONVERT) + " -o '" +
                                dir.file(name + ".png") + "' '" + dir.file(name + ".svg") +
                                "' 2>&1";
    return std::system(command.c_str()) == 0 &&
           dir.readBytes(name + ".png").substr(0, 8) == "\x89PNG\r\n\x1a\n";
}

// The pictures are valid SVG: the renderer turns every one into a PNG.
TEST(LearningCurve, RendersToPng) {
    ScratchDir dir;
    std::vector<std::string> noisy;
    for (int s = 0; s < 3000; ++s) {
        noisy.push_back(s % 3 ? "0.02" : "0.3");
    }
    const struct {
        const char* name;
        std::string log;
        std::string title;
        double cutoff;
    } cases[] = {
        {"plain", logOf({"0.5", "0.1", "0.01"}), "job.txt", 0.001},
        {"broken", logOf({"0.5", "-1.#IND", "0", "0.2"}), "a&b<c>.txt", 0.0},
        {"empty", "", "empty.txt", 0.5},
        {"cp932", logOf({"0.3", "0.2"}), "\x8a\x77\x8f\x4b.txt", 1e-30},
        {"neither", logOf({"0.3", "0.2"}), "\x85\xff\x01\xed\xa0\x80", 1e30},
        {"noisy", logOf(noisy), "noisy.txt", 0.01},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(render(dir, c.name, svgOf(c.log, c.cutoff, c.title))) << c.name;
    }
}

#ifdef TORMIL_PNG
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // How far the pixel is from the colour "#rrggbb", the largest of the
    // three channel differences.
    int distance(int x, int y, const std::string& colour) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        int d = 0;
        for (int c = 0; c < 3; ++c) {
            const int want = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16);
            d = std::max(d, std::abs(rgba[at + c] - want));
        }
        return d;
    }
    bool dark(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return rgba[at] + rgba[at + 1] + rgba[at + 2] < 3 * 160;
    }
};

Image loadPng(const std::string& file) {
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, file.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << file;
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot decode " << file;
        png_image_free(&png);
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

// The bundled iris example, trained with --plot: its picture shows the
// smoothed line over the noisy curve and the job's cut-off as a dashed line.
TEST(LearningCurve, IrisExampleShowsItsSmoothedLineAndCutoff) {
    ScratchDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(TORMIL_EXAMPLES_DIR)) {
        if (entry.path().extension() == ".txt") {
            std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
    ASSERT_EQ(testing::runProgram(dir.path(), "", {"--mode", "1", "--plot"}).status, 0);
    const std::string svg = dir.read("iris-log.txt.svg");
    const auto smoothed = elements(svg, "polyline", "smoothed");
    const auto cutoff = elements(svg, "line", "cutoff");
    ASSERT_EQ(smoothed.size(), 1u);
    ASSERT_EQ(cutoff.size(), 1u);
    EXPECT_NE(svg.find(">cut-off 0.005<"), std::string::npos);
    ASSERT_TRUE(render(dir, "iris", svg));
    const Image image = loadPng(dir.file("iris.png"));
    ASSERT_EQ(image.width, 720);
    const Frame f = frameOf(svg);

    // The smoothed line's colour runs across the plot: found in nearly
    // every pixel column.
    const std::string smoothColour = attribute(smoothed[0], "stroke");
    int columns = 0;
    for (int x = static_cast<int>(f.left) + 1; x < static_cast<int>(f.right); ++x) {
        for (int y = static_cast<int>(f.top); y < static_cast<int>(f.bottom); ++y) {
            if (image.distance(x, y, smoothColour) < 40) {
                ++columns;
                break;
            }
        }
    }
    EXPECT_GT(columns, 0.9 * (f.right - f.left)) << columns;

    // Along the cut-off's row, its colour comes in dashes.
    const std::string cutoffColour = attribute(cutoff[0], "stroke");
    const int row = static_cast<int>(number(cutoff[0], "y1"));
    int dashes = 0;
    int dashPixels = 0;
    bool inDash = false;
    for (int x = static_cast<int>(f.left) + 1; x < static_cast<int>(f.right); ++x) {
        const bool red = image.distance(x, row, cutoffColour) < 60;
        dashes += red && !inDash ? 1 : 0;
        dashPixels += red ? 1 : 0;
        inDash = red;
    }
    EXPECT_GT(dashes, 25);
    EXPECT_GT(dashPixels, 200);
    EXPECT_LT(dashPixels, 500);  // with gaps between the dashes
}

// A log of one step shows its point: a round marker of the line's colour
// where the point is.
TEST(LearningCurve, OneStepLogShowsItsPoint) {
    ScratchDir dir;
    const std::string svg = svgOf("1\t0.05\n");
    const auto markers = elements(svg, "circle", "marker");
    ASSERT_EQ(markers.size(), 1u);
    ASSERT_TRUE(render(dir, "one", svg));
    const Image image = loadPng(dir.file("one.png"));
    const double cx = number(markers[0], "cx");
    const double cy = number(markers[0], "cy");
    const double r = number(markers[0], "r");
    const std::string fill = attribute(markers[0], "fill");
    int inside = 0;
    int outside = 0;
    for (int y = static_cast<int>(cy - 3 * r); y <= static_cast<int>(cy + 3 * r); ++y) {
        for (int x = static_cast<int>(cx - 3 * r); x <= static_cast<int>(cx + 3 * r); ++x) {
            if (image.distance(x, y, fill) < 40) {
                (std::hypot(x + 0.5 - cx, y + 0.5 - cy) < r + 1 ? inside : outside) += 1;
            }
        }
    }
    EXPECT_GT(inside, 0.6 * 3.14159 * (r - 1) * (r - 1));
    EXPECT_EQ(outside, 0);
}

// The last step label, centred on the frame's right edge, is whole: it
// reaches past the frame, and the picture's right edge stays blank.
TEST(LearningCurve, LastStepLabelIsNotCutOff) {
    ScratchDir dir;
    const std::string svg = svgOf("1\t0.5\n50000000\t0.1\n");
    ASSERT_TRUE(render(dir, "wide", svg));
    const Image image = loadPng(dir.file("wide.png"));
    const Frame f = frameOf(svg);
    int pastFrame = 0;
    for (int y = static_cast<int>(f.bottom) + 2; y < static_cast<int>(f.bottom) + 24; ++y) {
        for (int x = static_cast<int>(f.right) + 3; x < image.width; ++x) {
            if (image.dark(x, y)) {
                pastFrame = std::max(pastFrame, x);
            }
        }
    }
    EXPECT_GT(pastFrame, f.right + 15);
    EXPECT_LT(pastFrame, image.width - 3);
}
#endif
#endif

}  // namespace
}  // namespace tormil
