/*
 * Opens a job file and takes settings from it one at a time, in the order the caller asks for
 * them. Each read hands its outcome to note, which keeps only the first setting without a value
 * and the first whose token was not taken whole. Nothing is reported as a failure until finish, so
 * it has to be called after the last setting and before the values are used.
 */
#include "job/settings_reader.h"

#include <utility>

#include "system/stop_request.h"

namespace tormil {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for an integer token that reads as octal: an optional sign, a 0, and
// another digit right after it ("0x" makes it hexadecimal instead, and a
// lone 0 is 0 in every base).
bool readsAsOctal(std::string_view token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        token.remove_prefix(1);
    }
    return token.size() >= 2 && token[0] == '0' && isDigit(token[1]);
}

}  // namespace

TextReader openJobFile(const std::string& jobFile, const Text& notOpened, TextWriter& console,
                       TextWriter& diagnostics) {
    TextReader job = TextReader::openFile(jobFile);
    if (!job.opened()) {
        reportNotOpened(console, jobFile, notOpened);
        explainNotOpened(diagnostics, jobFile, job.openError());
    }
    return job;
}

void SettingsReader::count(std::int32_t& value, const Text& setting) {
    if (!reading()) {
        return;
    }
    const bool stored = job_.readInt(value);
    const TextReader::Token token = job_.lastToken();
    note(stored, setting, token);
    // This applies even when the read took only part of the token: "08" gets the warning with the
    // value 0 and has also been noted as malformed.
    if (token.started && readsAsOctal(token.head)) {
        warnOctalSetting(diagnostics_, jobFile_, setting, quoteToken(token.head, token.longer),
                         value);
        ++warnings_;
    }
}

void SettingsReader::real(double& value, const Text& setting) {
    if (!reading()) {
        return;
    }
    const bool stored = job_.readReal(value);
    note(stored, setting, job_.lastToken());
}

void SettingsReader::name(std::string& value, const Text& setting) {
    if (!reading()) {
        return;
    }
    const bool stored = job_.readName(value);
    note(stored, setting, job_.lastToken());
    // The read itself succeeded, so note recorded nothing missing. missing_ has to be set here,
    // because finish ignores a malformed token when every setting got a value.
    if (stored && value.find('\0') != std::string::npos) {
        noteMalformed(setting, value, false);
        if (missing_ == nullptr) {
            missing_ = &setting;
        }
        refused_ = true;
    }
}

void SettingsReader::note(bool stored, const Text& setting, const TextReader::Token& token) {
    if (!stored && missing_ == nullptr) {
        missing_ = &setting;
    }
    if (token.started && !token.whole) {
        noteMalformed(setting, token.head, token.longer);
    }
}

void SettingsReader::noteMalformed(const Text& setting, std::string_view head, bool longer) {
    // Only the first is kept, as later ones may just be its remains. If a count takes 3 from "3.5"
    // and the next count finds no value at ".5", missing_ is the second setting but malformed_ the
    // first, and finish names the first with its whole token.
    if (malformed_ == nullptr) {
        malformed_ = &setting;
        malformedToken_ = quoteToken(head, longer);
    }
}

JobStatus SettingsReader::finish(TextWriter& console, const NetworkShape& shape) const {
    // A job file that kept its reader waiting (a FIFO) until a stop was
    // asked for ends where the stop came: nothing to report.
    if (stopRequested()) {
        return JobStatus::failed;
    }
    // This comes before the shape check: after a failed read, counts in the shape may be ones the
    // file never gave.
    if (missing_ != nullptr) {
        if (malformed_ != nullptr) {
            reportMalformedSetting(console, jobFile_, *malformed_, malformedToken_);
        } else {
            reportMissingSetting(console, jobFile_, *missing_);
        }
        return JobStatus::failed;
    }
    if (checkShapeCounts(console, jobFile_, shape) == JobStatus::failed) {
        return JobStatus::failed;
    }
    return judgeWarnings(warnings_, policy_, diagnostics_);
}

JobStatus checkShapeCounts(TextWriter& console, std::string_view jobFile,
                           const NetworkShape& shape) {
    const std::pair<std::int32_t, const Text*> counts[] = {
        {shape.dataCount, &texts::dataCountName},
        {shape.inputUnits, &texts::inputUnitsName},
        {shape.hiddenUnits, &texts::hiddenUnitsName},
        {shape.outputUnits, &texts::outputUnitsName},
    };
    // With data count -1 and hidden units -2, only the data count is reported; zero passes.
    for (const auto& [count, setting] : counts) {
        if (count < 0) {
            reportNegativeSetting(console, jobFile, *setting);
            return JobStatus::failed;
        }
    }
    return JobStatus::done;
}

}  // namespace tormil
