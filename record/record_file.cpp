#include "record/record_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "system/file_open.h"

namespace tormil {
namespace {

// The fields the page takes from a record, by the names its header gives.
enum Field {
    kPosition,
    kJob,
    kMode,
    kOutcome,
    kReason,
    kSamples,
    kSteps,
    kStop,
    kFirstError,
    kLastError,
    kMinError,
    kMinStep,
    kSeconds,
    kDirectory,
    kOutputs,
    kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "position",  "job",       "mode",     "outcome", "reason",  "samples",   "steps",  "stop",
    "first_error", "last_error", "min_error", "min_step", "seconds", "directory", "outputs"};
constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

bool readInteger(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// An error as the record writes it: the shortest decimal that reads back as
// the double, or nan, inf, -inf.
bool readError(std::string_view text, double& value) {
    if (text == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text == "inf" || text == "-inf") {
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
    return result.ec == std::errc() && result.ptr == end;
}

class LineReader {
  public:
    LineReader(const std::array<std::size_t, kFieldCount>& columns,
               const std::vector<std::string_view>& fields, RecordLine& line)
        : columns_(columns), fields_(fields), line_(line) {}

    std::string_view text(Field f) const {
        return columns_[f] == kAbsent ? std::string_view() : fields_[columns_[f]];
    }

    // Reads every field into the line; false, with problem naming the
    // field, at the first that does not read.
    bool read(RecordProblem& problem) {
        line_.job = std::string(text(kJob));
        line_.reason = std::string(text(kReason));
        line_.directory = std::string(text(kDirectory));
        line_.outputs = std::string(text(kOutputs));
        if (!readInteger(text(kPosition), line_.position)) {
            return fail(kPosition, problem);
        }
        const std::string_view mode = text(kMode);
        if (mode != "train" && mode != "evaluate") {
            return fail(kMode, problem);
        }
        line_.training = mode == "train";
        const std::string_view outcome = text(kOutcome);
        if (outcome == "ok") {
            line_.outcome = JobOutcome::ok;
        } else if (outcome == "failed") {
            line_.outcome = JobOutcome::failed;
        } else if (outcome == "skipped") {
            line_.outcome = JobOutcome::skipped;
        } else if (outcome == "not-run") {
            line_.outcome = JobOutcome::notRun;
        } else {
            return fail(kOutcome, problem);
        }
        const std::string_view stop = text(kStop);
        if (stop == "cutoff" || stop == "limit") {
            line_.stoppedAtCutoff = stop == "cutoff";
        } else if (!stop.empty()) {
            return fail(kStop, problem);
        }
        for (const auto& [field, value] : {std::pair{kSamples, &line_.samples},
                                           std::pair{kSteps, &line_.steps},
                                           std::pair{kMinStep, &line_.minStep}}) {
            if (!optionalInteger(field, *value)) {
                return fail(field, problem);
            }
        }
        for (const auto& [field, value] : {std::pair{kFirstError, &line_.firstError},
                                           std::pair{kLastError, &line_.lastError},
                                           std::pair{kMinError, &line_.minError},
                                           std::pair{kSeconds, &line_.seconds}}) {
            if (!optionalReal(field, *value)) {
                return fail(field, problem);
            }
        }
        return true;
    }

  private:
    bool optionalInteger(Field f, std::optional<std::int64_t>& value) const {
        std::int64_t v = 0;
        if (text(f).empty()) {
            return true;
        }
        if (!readInteger(text(f), v)) {
            return false;
        }
        value = v;
        return true;
    }

    bool optionalReal(Field f, std::optional<double>& value) const {
        double v = 0.0;
        if (text(f).empty()) {
            return true;
        }
        if (!readError(text(f), v)) {
            return false;
        }
        value = v;
        return true;
    }

    bool fail(Field f, RecordProblem& problem) const {
        problem.field = std::string(kFieldNames[f]);
        problem.value = std::string(text(f));
        return false;
    }

    const std::array<std::size_t, kFieldCount>& columns_;
    const std::vector<std::string_view>& fields_;
    RecordLine& line_;
};

}  // namespace

int parseRecord(std::string_view bytes, RecordFile& record) {
    record.lines.clear();
    record.problems.clear();
    std::array<std::size_t, kFieldCount> columns;
    columns.fill(kAbsent);
    std::string_view header;
    std::size_t headerFields = 0;
    std::int64_t number = 0;
    while (!bytes.empty()) {
        const std::size_t lineBreak = bytes.find('\n');
        std::string_view line = bytes.substr(0, lineBreak);
        bytes.remove_prefix(lineBreak == std::string_view::npos ? bytes.size() : lineBreak + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (number == 1) {
            header = line;
            const std::vector<std::string_view> names = splitTabs(line);
            headerFields = names.size();
            for (std::size_t i = 0; i < names.size(); ++i) {
                for (std::size_t f = 0; f < kFieldCount; ++f) {
                    if (names[i] == kFieldNames[f] && columns[f] == kAbsent) {
                        columns[f] = i;
                    }
                }
            }
            if (columns[kPosition] == kAbsent || columns[kJob] == kAbsent ||
                columns[kMode] == kAbsent || columns[kOutcome] == kAbsent) {
                return kRecordWithoutHeader;
            }
            continue;
        }
        if (line.empty() || line == header) {
            continue;
        }
        const std::vector<std::string_view> fields = splitTabs(line);
        if (fields.size() != headerFields) {
            // A line cut short (a batch killed while writing it) or not
            // of this record.
            record.problems.push_back({number, {}, {}});
            continue;
        }
        RecordLine parsed;
        parsed.lineNumber = number;
        RecordProblem problem;
        problem.lineNumber = number;
        if (LineReader(columns, fields, parsed).read(problem)) {
            record.lines.push_back(std::move(parsed));
        } else {
            record.problems.push_back(std::move(problem));
        }
    }
    return number == 0 ? kRecordWithoutHeader : 0;
}

int readRecordFile(const std::string& name, RecordFile& record) {
    record = RecordFile{name, {}, {}};
    int error = 0;
    std::FILE* file = openWithoutWaiting(name, OpenFor::reading, error);
    if (file == nullptr) {
        return error;
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int why = errno;
    std::fclose(file);
    if (failed) {
        return why != 0 ? why : EIO;
    }
    return parseRecord(bytes, record);
}

}  // namespace tormil
