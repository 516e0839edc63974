#include "app/learning_curve.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/number_format.h"

namespace tormil {
namespace {

// Picture geometry, in SVG user units (pixels at 100 %).
constexpr double kWidth = 720.0;
constexpr double kHeight = 450.0;
constexpr double kLeft = 90.0;
constexpr double kRight = 25.0;
constexpr double kTop = 62.0;
constexpr double kBottom = 58.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;

std::string number(double v) {
    // Two decimals are far below a pixel; fixed notation keeps the file
    // independent of the locale.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    std::string s(text, result.ptr);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string integer(std::int64_t v) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

std::string real(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// 10^e as a short label: plain decimals near 1, "1e-7" style further out.
std::string decadeLabel(int e) {
    if (e >= 0 && e <= 5) {
        return "1" + std::string(static_cast<std::size_t>(e), '0');
    }
    if (e < 0 && e >= -4) {
        return "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + "1";
    }
    return "1e" + integer(e);
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;  // the sequence runs past the end
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (d & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Text content for XML: markup characters escaped, control bytes (which XML
// forbids) shown as '?'.
std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        }
    }
    return out;
}

// A step for axis ticks: 1, 2 or 5 times a power of ten, giving at most about
// seven ticks up to last.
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

// The indices of the points to draw: all of them for a short curve; for a
// long one, in each pixel column the first, last, lowest and highest point,
// so the drawn outline is that of the whole curve.
std::vector<std::size_t> pointsToDraw(const LearningCurve& curve, std::int64_t lastStep) {
    const std::size_t n = curve.steps.size();
    std::vector<std::size_t> keep;
    if (n <= 4 * static_cast<std::size_t>(kPlotWidth)) {
        for (std::size_t i = 0; i < n; ++i) {
            keep.push_back(i);
        }
        return keep;
    }
    const auto column = [&](std::size_t i) {
        return static_cast<std::int64_t>(static_cast<double>(curve.steps[i]) /
                                         static_cast<double>(lastStep) * kPlotWidth);
    };
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t c = column(i);
        std::size_t first = i;
        std::size_t last = i;
        std::size_t low = i;
        std::size_t high = i;
        for (; i < n && column(i) == c; ++i) {
            last = i;
            const double e = curve.errors[i];
            if (!std::isfinite(e)) {
                // Keep breaks in the line where they are.
                keep.push_back(i);
                continue;
            }
            if (!std::isfinite(curve.errors[low]) || e < curve.errors[low]) {
                low = i;
            }
            if (!std::isfinite(curve.errors[high]) || e > curve.errors[high]) {
                high = i;
            }
        }
        for (std::size_t k : {first, low, high, last}) {
            keep.push_back(k);
        }
    }
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    return keep;
}

}  // namespace

bool readLearningCurve(const std::string& logFile, LearningCurve& curve, std::string& reason) {
    errno = 0;
    std::FILE* file = std::fopen(logFile.c_str(), "rb");
    if (file == nullptr) {
        reason = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    std::string text;
    char buffer[1 << 14];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        reason = "read error";
        return false;
    }
    curve = {};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const char* p = text.data() + pos;
        const char* lineEnd = text.data() + end;
        pos = end + 1;
        std::int32_t step = 0;
        const auto stepRead = std::from_chars(p, lineEnd, step);
        if (stepRead.ec != std::errc() || stepRead.ptr == lineEnd || *stepRead.ptr != '\t') {
            continue;
        }
        const char* valueStart = stepRead.ptr + 1;
        const char* valueEnd = valueStart;
        while (valueEnd < lineEnd && *valueEnd != '\r' && *valueEnd != '\t' && *valueEnd != ' ') {
            ++valueEnd;
        }
        double error = std::numeric_limits<double>::quiet_NaN();
        double parsed = 0.0;
        const auto errorRead = std::from_chars(valueStart, valueEnd, parsed);
        // The log's special values (1.#INF, -1.#IND...) start like a number
        // and go on with '#'; only a whole number counts.
        if (errorRead.ec == std::errc() && errorRead.ptr == valueEnd) {
            error = parsed;
        }
        curve.steps.push_back(step);
        curve.errors.push_back(error);
    }
    return true;
}

std::string learningCurveSvg(const LearningCurve& curve, std::string_view title) {
    const std::size_t n = std::min(curve.steps.size(), curve.errors.size());
    std::int64_t lastStep = 1;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        lastStep = std::max<std::int64_t>(lastStep, curve.steps[i]);
        const double e = curve.errors[i];
        if (std::isfinite(e) && e > 0.0) {
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
        }
    }
    const bool drawable = highest > 0.0;
    int lowDecade = -1;
    int highDecade = 0;
    if (drawable) {
        lowDecade = static_cast<int>(std::floor(std::log10(lowest)));
        highDecade = static_cast<int>(std::ceil(std::log10(highest)));
        if (highDecade <= lowDecade) {
            highDecade = lowDecade + 1;
        }
    }
    const double decades = highDecade - lowDecade;
    const auto xOf = [&](double step) {
        return kLeft + step / static_cast<double>(lastStep) * kPlotWidth;
    };
    const auto yOfLog = [&](double logValue) {
        return kTop + (highDecade - logValue) / decades * kPlotHeight;
    };
    const auto yOf = [&](double error) {
        return error > 0.0 ? yOfLog(std::log10(error)) : kTop + kPlotHeight;
    };

    std::string svg;
    svg += validUtf8(title) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            : "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
           number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(kWidth / 2) +
           "\" y=\"24\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
           escaped(title) + "</text>\n";
    std::string summary =
        integer(static_cast<std::int64_t>(n)) + (n == 1 ? " step logged" : " steps logged");
    if (n > 0) {
        summary += ", error " + real(curve.errors[0]) + " at step " + integer(curve.steps[0]) +
                   ", " + real(curve.errors[n - 1]) + " at step " + integer(curve.steps[n - 1]);
    }
    svg += "<text x=\"" + number(kWidth / 2) +
           "\" y=\"44\" text-anchor=\"middle\" font-size=\"12\" fill=\"#444\">" + summary +
           "</text>\n";

    // Grid: a line at every power of ten, fainter ones at 2 to 9 times it
    // while there is room for them.
    svg += "<g stroke-width=\"1\">\n";
    for (int e = lowDecade; e <= highDecade; ++e) {
        const double y = yOfLog(e);
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y) + "\" x2=\"" +
               number(kLeft + kPlotWidth) + "\" y2=\"" + number(y) + "\" stroke=\"#bbb\"/>\n";
        if (e < highDecade && decades <= 8) {
            for (int m = 2; m <= 9; ++m) {
                const double ym = yOfLog(e + std::log10(static_cast<double>(m)));
                svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(ym) + "\" x2=\"" +
                       number(kLeft + kPlotWidth) + "\" y2=\"" + number(ym) +
                       "\" stroke=\"#eee\"/>\n";
            }
        }
    }
    const std::int64_t xTick = tickStep(lastStep);
    for (std::int64_t s = 0; s <= lastStep; s += xTick) {
        const double x = xOf(static_cast<double>(s));
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(x) +
               "\" y2=\"" + number(kTop + kPlotHeight) + "\" stroke=\"#eee\"/>\n";
    }
    svg += "</g>\n";

    // Tick labels.
    svg += "<g font-size=\"12\" fill=\"#222\">\n";
    for (int e = lowDecade; e <= highDecade; ++e) {
        svg += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(yOfLog(e) + 4) +
               "\" text-anchor=\"end\">" + decadeLabel(e) + "</text>\n";
    }
    for (std::int64_t s = 0; s <= lastStep; s += xTick) {
        svg += "<text x=\"" + number(xOf(static_cast<double>(s))) + "\" y=\"" +
               number(kTop + kPlotHeight + 17) + "\" text-anchor=\"middle\">" + integer(s) +
               "</text>\n";
    }
    svg += "</g>\n";

    // Axis titles and frame.
    svg += "<text x=\"" + number(kLeft + kPlotWidth / 2) + "\" y=\"" + number(kHeight - 14) +
           "\" text-anchor=\"middle\" font-size=\"14\">learning step</text>\n";
    svg +=
        "<text transform=\"translate(22 " + number(kTop + kPlotHeight / 2) +
        ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">mean error (log scale)</text>\n";
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
           number(kPlotWidth) + "\" height=\"" + number(kPlotHeight) +
           "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1\"/>\n";

    // The curve: one polyline per run of finite errors.
    std::string run;
    std::size_t runPoints = 0;
    const auto endRun = [&]() {
        if (runPoints == 1) {
            // A lone point would not show as a line.
            svg += "<circle cx=\"" + run.substr(0, run.find(',')) + "\" cy=\"" +
                   run.substr(run.find(',') + 1) + "\" r=\"2.5\" fill=\"#1f5fbf\"/>\n";
        } else if (runPoints > 1) {
            svg +=
                "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.6\" "
                "stroke-linejoin=\"round\" points=\"" +
                run + "\"/>\n";
        }
        run.clear();
        runPoints = 0;
    };
    if (drawable || n > 0) {
        for (std::size_t i : pointsToDraw(curve, lastStep)) {
            const double e = curve.errors[i];
            if (!std::isfinite(e)) {
                endRun();
                continue;
            }
            if (!run.empty()) {
                run += ' ';
            }
            run += number(xOf(static_cast<double>(curve.steps[i]))) + "," + number(yOf(e));
            ++runPoints;
        }
        endRun();
    }
    if (!drawable) {
        svg += "<text x=\"" + number(kLeft + kPlotWidth / 2) + "\" y=\"" +
               number(kTop + kPlotHeight / 2) +
               "\" text-anchor=\"middle\" font-size=\"14\" fill=\"#a00\">"
               "no positive finite error logged</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string learningCurveFileName(const std::string& logFile) {
    return logFile + ".svg";
}

bool writeLearningCurve(const std::string& logFile, std::string_view title, std::string& failure) {
    LearningCurve curve;
    std::string reason;
    if (!readLearningCurve(logFile, curve, reason)) {
        failure = logFile + ": " + reason;
        return false;
    }
    const std::string svgFile = learningCurveFileName(logFile);
    const std::string svg = learningCurveSvg(curve, title);
    errno = 0;
    std::FILE* file = std::fopen(svgFile.c_str(), "wb");
    if (file == nullptr) {
        failure = svgFile + ": " + (errno != 0 ? std::strerror(errno) : "cannot be created");
        return false;
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int error = writeError != 0 ? writeError : errno;
        failure = svgFile + ": " + (error != 0 ? std::strerror(error) : "write error");
        return false;
    }
    return true;
}

}  // namespace tormil
