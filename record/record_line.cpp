/*
 * Converts one line of the job record between a RecordLine and its tab-separated text. recordText
 * builds all the cells at once, while readRecordField takes back a single cell, so a reader can
 * follow whatever column order a header gives. The names in kFieldNames, the enumerators of
 * RecordField and the cells in recordText are tied by position alone and have to change together.
 * An optional value that is absent is an empty cell in both directions. The line number is not
 * part of the text; the reader of the file sets it.
 */
#include "record/record_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/text_writer.h"

namespace tormil {
namespace {

// Indexed by the value of RecordField. A name out of order would label another field's column, in
// the header written and in the header matched on reading.
constexpr std::array<std::string_view, kRecordFields> kFieldNames = {
    "position",    "job",        "mode",      "outcome",  "reason",  "samples",
    "steps",       "stop",       "first_error", "last_error", "min_error", "min_step",
    "seconds",     "directory",  "job_xxh3",  "inputs",   "outputs"};

// The fewest digits that read back as the same double.
std::string shortestReal(double value) {
    // Handled apart so that a NaN of either sign or with any payload is written as the one word
    // that readReal takes.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char text[64];
    // With no format given, to_chars picks the shorter of fixed and scientific notation, which
    // fits well within the 64 bytes for any double.
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string secondsText(double value) {
    // Replaced before formatting, so a NaN, an infinity or a negative time gives "0.000", while
    // 1.2346 gives "1.235".
    if (!std::isfinite(value) || value < 0) {
        value = 0;
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

// Two files without digests give "-:a.txt -:b.txt". An empty list gives an empty text, which
// readFiles turns back into an empty list.
std::string filesText(const std::vector<RecordedFile>& files) {
    std::string text;
    for (const RecordedFile& f : files) {
        if (!text.empty()) {
            text += ' ';
        }
        text += f.digest ? f.digest->text() : "-";
        text += ':';
        text += f.name;
    }
    return text;
}

// A text field kept on its line.
std::string oneLine(std::string_view text) {
    std::string kept(text);
    // Each such character becomes one blank, so "a\tb" is written as "a b" and reads back that
    // way; the change cannot be undone.
    for (char& c : kept) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return kept;
}

// The whole text has to be used up: "12x" stops at the x and is refused. An empty text, a leading
// blank or plus sign, and a number too large for 64 bits are refused as well.
bool readInteger(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// A real as the record writes it: the shortest decimal that reads back as
// the double, or nan, inf, -inf.
bool readReal(std::string_view text, double& value) {
    if (text == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text == "inf" || text == "-inf") {
        // The sign comes from the first character, which is either '-' or the 'i' of "inf".
        value = std::numeric_limits<double>::infinity() * (text[0] == '-' ? -1.0 : 1.0);
        return true;
    }
    // from_chars alone would also take "infinity" and "NAN", which the
    // record never writes.
    if (text.empty() || (text[0] != '-' && text[0] != '.' && (text[0] < '0' || text[0] > '9'))) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Refuses trailing characters, as in "1.5x", and values outside the range of a double, as in
    // "1e400".
    return result.ec == std::errc() && result.ptr == end;
}

// An empty text succeeds and clears the value. Parsing goes into a local first, so a text that is
// refused leaves the caller's value as it was.
bool optionalInteger(std::string_view text, std::optional<std::int64_t>& value) {
    std::int64_t v = 0;
    if (text.empty()) {
        value.reset();
        return true;
    }
    if (!readInteger(text, v)) {
        return false;
    }
    value = v;
    return true;
}

// Works as optionalInteger does. A NaN or an infinity counts as a present value, distinct from an
// empty cell.
bool optionalReal(std::string_view text, std::optional<double>& value) {
    double v = 0.0;
    if (text.empty()) {
        value.reset();
        return true;
    }
    if (!readReal(text, v)) {
        return false;
    }
    value = v;
    return true;
}

// "DIGEST:NAME" entries separated by blanks, "-" for a digest not known.
bool readFiles(std::string_view text, std::vector<RecordedFile>& files) {
    files.clear();
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view part = text.substr(0, blank);
        // A blank at the very end leaves nothing and ends the loop, but two blanks in a row give
        // an empty entry, which has no colon and fails the list.
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
        // The first colon ends the digest; later ones belong to the name, so "-:C:/x" gives the
        // name "C:/x".
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        RecordedFile f;
        // "-" leaves the digest empty, whereas any other text that does not parse as a digest
        // refuses the whole list.
        if (part.substr(0, colon) != "-") {
            f.digest = parseDigest(part.substr(0, colon));
            if (!f.digest) {
                return false;
            }
        }
        f.name = std::string(part.substr(colon + 1));
        // Names come from a job file's tokens, so none holds white space;
        // a carriage return, the one a field can still hold, would be
        // written again as the blank between two names.
        if (f.name.find('\r') != std::string::npos) {
            return false;
        }
        files.push_back(std::move(f));
    }
    return true;
}

}  // namespace

std::string_view outcomeWord(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::ok: return "ok";
        case JobOutcome::failed: return "failed";
        case JobOutcome::skipped: return "skipped";
        case JobOutcome::notRun: return "not-run";
    }
    // Reached only by a value outside the enumerators, which then counts as a failure.
    return "failed";
}

// Compares against outcomeWord, so each word is spelled in one place. A new outcome also has to
// join the list below, or its word would be written but not read back.
std::optional<JobOutcome> outcomeFromWord(std::string_view word) {
    for (const JobOutcome o :
         {JobOutcome::ok, JobOutcome::failed, JobOutcome::skipped, JobOutcome::notRun}) {
        if (word == outcomeWord(o)) {
            return o;
        }
    }
    return std::nullopt;
}

// The conversion is left to writeName on an in-memory TextWriter, so the rules for escaping are
// that writer's.
std::string recordName(std::string_view name) {
    TextWriter shown = TextWriter::memory(Encoding::utf8);
    shown.writeName(name);
    return shown.contents();
}

// The index is not checked, so field has to be below kRecordFields; parseRecord's loops keep to
// that.
std::string_view recordFieldName(RecordField field) {
    return kFieldNames[static_cast<std::size_t>(field)];
}

std::string recordHeader() {
    std::string text;
    for (std::size_t i = 0; i < kRecordFields; ++i) {
        // The tab goes before each name but the first, so there is none at the end, where a reader
        // would see one more empty field.
        text += i == 0 ? "" : "\t";
        text += kFieldNames[i];
    }
    return text;
}

std::string recordText(const RecordLine& line) {
    // An absent value becomes an empty cell and a zero becomes "0", so the two stay distinct on
    // reading.
    const auto integer = [](const std::optional<std::int64_t>& v) {
        return v ? std::to_string(*v) : std::string();
    };
    const auto real = [](const std::optional<double>& v) {
        return v ? shortestReal(*v) : std::string();
    };
    // Built in the order of RecordField, since a cell has no other mark of which field it is. The
    // stop cell has three states: empty when absent, "cutoff" for true and "limit" for false.
    const std::array<std::string, kRecordFields> f = {
        std::to_string(line.position),
        oneLine(line.job),
        line.training ? "train" : "evaluate",
        std::string(outcomeWord(line.outcome)),
        oneLine(line.reason),
        integer(line.samples),
        integer(line.steps),
        line.stoppedAtCutoff ? (*line.stoppedAtCutoff ? "cutoff" : "limit") : "",
        real(line.firstError),
        real(line.lastError),
        real(line.minError),
        integer(line.minStep),
        line.seconds ? secondsText(*line.seconds) : "",
        oneLine(line.directory),
        line.jobDigest ? line.jobDigest->text() : "",
        oneLine(filesText(line.inputs)),
        oneLine(filesText(line.outputs)),
    };
    std::string text;
    for (std::size_t i = 0; i < kRecordFields; ++i) {
        text += i == 0 ? "" : "\t";
        text += f[i];
    }
    return text;
}

// May change the line even when it returns false, so a caller has to drop a line once one of its
// fields fails, as parseRecord does.
bool readRecordField(RecordField field, std::string_view text, RecordLine& line) {
    switch (field) {
        case RecordField::position:
            return readInteger(text, line.position);
        case RecordField::job:
            line.job = std::string(text);
            return true;
        case RecordField::mode:
            // Set before the word is checked: an unknown word leaves false here and is then
            // refused by the return.
            line.training = text == "train";
            return text == "train" || text == "evaluate";
        case RecordField::outcome: {
            const std::optional<JobOutcome> outcome = outcomeFromWord(text);
            // An unknown word, the empty one included, leaves the outcome untouched and fails the
            // field.
            if (outcome) {
                line.outcome = *outcome;
            }
            return outcome.has_value();
        }
        case RecordField::reason:
            line.reason = std::string(text);
            return true;
        case RecordField::samples:
            return optionalInteger(text, line.samples);
        case RecordField::steps:
            return optionalInteger(text, line.steps);
        case RecordField::stop:
            // Empty means that no stop was recorded, which is not the same as "limit".
            if (text.empty()) {
                line.stoppedAtCutoff.reset();
                return true;
            }
            line.stoppedAtCutoff = text == "cutoff";
            return text == "cutoff" || text == "limit";
        case RecordField::firstError:
            return optionalReal(text, line.firstError);
        case RecordField::lastError:
            return optionalReal(text, line.lastError);
        case RecordField::minError:
            return optionalReal(text, line.minError);
        case RecordField::minStep:
            return optionalInteger(text, line.minStep);
        case RecordField::seconds:
            return optionalReal(text, line.seconds);
        case RecordField::directory:
            line.directory = std::string(text);
            return true;
        case RecordField::jobDigest:
            // Cleared first, so an empty text reads as absent; a text that is there but does not
            // parse fails the field.
            line.jobDigest.reset();
            if (!text.empty()) {
                line.jobDigest = parseDigest(text);
            }
            return text.empty() || line.jobDigest.has_value();
        case RecordField::inputs:
            return readFiles(text, line.inputs);
        case RecordField::outputs:
            return readFiles(text, line.outputs);
    }
    return false;
}

}  // namespace tormil
