#pragma once

// The summary lines that a batch writes on standard error, one for each job
// that ends well, as the tests that run the program expect them. Their one
// part that differs from run to run is the time taken, which maskTimes
// replaces with "#" once it has the form the program promises.

#include <cmath>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "text/texts.h"

namespace tormil::testing {

// A text in one console encoding (the console gets CP932 in the C locale).
using Encoder = std::string (*)(const Text&);

inline std::string cp932Of(const Text& text) {
    return std::string(text.cp932);
}
inline std::string utf8Of(const Text& text) {
    return std::string(text.utf8);
}

// err with the time of every summary, after "所要時間 " in either encoding,
// replaced by "#" when it reads m:ss.t or h:mm:ss.t; a time of another form
// stays, and fails the comparison that follows.
inline std::string maskTimes(const std::string& err) {
    std::string masked;
    const std::regex time("^[0-9]+(:[0-5][0-9]){1,2}\\.[0-9]");
    std::size_t at = 0;
    for (;;) {
        std::size_t found = std::string::npos;
        std::size_t label = 0;
        for (const std::string_view form : {texts::summaryTime.cp932, texts::summaryTime.utf8}) {
            const std::size_t f = err.find(form, at);
            if (f < found) {
                found = f;
                label = form.size();
            }
        }
        if (found == std::string::npos) {
            break;
        }
        const std::size_t value = found + label;
        masked.append(err, at, value - at);
        std::smatch match;
        const std::string rest = err.substr(value);
        if (std::regex_search(rest, match, time)) {
            masked += '#';
            at = value + match.length(0);
        } else {
            at = value;
        }
    }
    masked.append(err, at);
    return masked;
}

// err without its summary lines.
inline std::string withoutSummaries(const std::string& err) {
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = std::min(err.find('\n', at), err.size() - 1);
        const std::string line = err.substr(at, end + 1 - at);
        bool summary = false;
        for (const Text* head : {&texts::trainingSummary, &texts::evaluationSummary}) {
            summary = summary || line.rfind(head->cp932, 0) == 0 || line.rfind(head->utf8, 0) == 0;
        }
        if (!summary) {
            kept += line;
        }
        at = end + 1;
    }
    return kept;
}

// The value a learning-status log line holds after its tab, as written.
inline std::string loggedError(const std::string& line) {
    return line.substr(line.find('\t') + 1);
}

// The summary of a training job that logged `log` (the learning-status log's
// text) with the given cut-off, its time masked: the steps are the log's
// lines, the errors its first and last, and the job stopped at the cut-off
// when its last error is not at or above it.
inline std::string trainingSummaryOf(const std::string& jobFile, const std::string& log,
                                     double cutoff, Encoder enc = cp932Of) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    std::string summary = enc(texts::trainingSummary) + jobFile + enc(texts::summarySteps) +
                          std::to_string(lines.size());
    if (lines.empty()) {
        summary += enc(texts::summaryStepLimit) + enc(texts::summaryNoError);
    } else {
        const std::string last = loggedError(lines.back());
        // "-1.#IND" and the like are not numbers, which stop the loop too.
        const double lastValue = last.find('#') != std::string::npos ? NAN : std::stod(last);
        summary += enc(!(lastValue >= cutoff) ? texts::summaryCutoff : texts::summaryStepLimit) +
                   enc(texts::summaryErrors) + loggedError(lines.front()) +
                   enc(texts::summaryErrorsTo) + last;
    }
    return summary + enc(texts::summaryTime) + "#\n";
}

// The summary of an evaluation job of `samples` samples, its time masked.
inline std::string evaluationSummaryOf(const std::string& jobFile, int samples,
                                       Encoder enc = cp932Of) {
    return enc(texts::evaluationSummary) + jobFile + enc(texts::summarySamples) +
           std::to_string(samples) + enc(texts::summarySamplesComputed) + enc(texts::summaryTime) +
           "#\n";
}

}  // namespace tormil::testing
