/*
 * Turns a settled job into one line of tab-separated text, reads such a line back, and appends
 * lines to a locked file. recordText and parseRecordText meet through the order of kFields, which
 * both use by index. A field left empty carries meaning: it tells the reader how far the job got.
 * JobRecord::open locks the file before it looks at its size, and the descriptor has one owner,
 * which closes it.
 */
#include "batch/job_record.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>

#include "system/file_lock.h"
#include "text/text_writer.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

// The order is the format: recordText and parseRecordText use the plain indexes 0 to 16, so a
// field put in the middle moves those after it in both. Since parseRecordText refuses a line with
// another number of fields, adding one also makes the lines of existing records unreadable to it.
constexpr const char* kFields[] = {
    "position",  "job",         "mode",      "outcome",   "reason",    "samples",
    "steps",     "stop",        "first_error", "last_error", "min_error", "min_step",
    "seconds",   "directory",   "job_xxh3",  "inputs",    "outputs"};
constexpr std::size_t kFieldCount = sizeof kFields / sizeof kFields[0];

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// The fewest digits that read back as the same double.
std::string shortestReal(double value) {
    // Spelled out here so that the words are exactly those that parseRecordText compares with;
    // to_chars may write a NaN with a sign.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run out.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// Three decimals, so 1.23456 gives 1.235; a negative or non-finite time is written as 0.000.
std::string seconds(double value) {
    if (!std::isfinite(value) || value < 0) {
        value = 0;
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

// Gives "digest:name" for a file, with "-" for a missing digest and a space between files; no
// files give an empty field. parseFiles undoes it.
std::string filesText(const std::vector<RecordedFile>& files) {
    std::string text;
    for (const RecordedFile& f : files) {
        if (!text.empty()) {
            text += ' ';
        }
        text += f.digest ? f.digest->text() : "-";
        text += ':';
        text += recordName(f.name);
    }
    return text;
}

// Empty parts are kept, so that fields stay at their index: "a", two tabs and "b" give "a", "" and
// "b", and an empty text gives one empty part. The parts are views into text, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t cut = text.find(at);
        parts.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(cut + 1);
    }
}

std::optional<std::vector<RecordedFile>> parseFiles(std::string_view text) {
    std::vector<RecordedFile> files;
    // Without this, split would give one empty part, which has no colon and would be refused; an
    // empty field means no files.
    if (text.empty()) {
        return files;
    }
    for (const std::string_view part : split(text, ' ')) {
        // The cut is at the first colon, so later ones stay in the name: "-:a:b" is the file "a:b"
        // without a digest.
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        RecordedFile f;
        if (part.substr(0, colon) != "-") {
            f.digest = parseDigest(part.substr(0, colon));
            if (!f.digest) {
                return std::nullopt;
            }
        }
        f.name = std::string(part.substr(colon + 1));
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace

std::string_view outcomeWord(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::ok: return "ok";
        case JobOutcome::failed: return "failed";
        case JobOutcome::skipped: return "skipped";
        case JobOutcome::notRun: return "not-run";
    }
    return "failed";
}

// Compares with outcomeWord, so the spelling stays in one place; a new outcome must also join this
// list, or its word reads as none.
std::optional<JobOutcome> outcomeFromWord(std::string_view word) {
    for (const JobOutcome o :
         {JobOutcome::ok, JobOutcome::failed, JobOutcome::skipped, JobOutcome::notRun}) {
        if (word == outcomeWord(o)) {
            return o;
        }
    }
    return std::nullopt;
}

std::string recordName(std::string_view name) {
    TextWriter shown = TextWriter::memory(Encoding::utf8);
    shown.writeName(name);
    return shown.contents();
}

std::string recordHeader() {
    std::string text;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        text += i == 0 ? "" : "\t";
        text += kFields[i];
    }
    return text;
}

std::string recordText(const JobRecordLine& line) {
    // Fields not filled below stay empty, and parseRecordText tells three cases by them: samples
    // filled for a job that started, only the directory filled for facts without a start, and
    // neither for no facts.
    std::vector<std::string> f(kFieldCount);
    f[0] = std::to_string(line.position);
    f[1] = recordName(line.job);
    f[2] = line.training ? "train" : "evaluate";
    f[3] = std::string(outcomeWord(line.outcome));
    // The reason is the program's own text, with names already shown.
    for (const char c : line.reason) {
        // A tab here would shift the fields after it, and a line break would cut the record line
        // in two.
        f[4] += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    if (line.facts && line.facts->started) {
        const JobFacts& facts = *line.facts;
        f[5] = std::to_string(facts.samples);
        if (facts.training) {
            const TrainingSummary& s = facts.summary;
            f[6] = std::to_string(s.steps);
            f[7] = s.stop == TrainingStop::cutoff ? "cutoff" : "limit";
            // Without a step there are no errors to give; the four fields stay empty, and the
            // reader skips them when steps is 0.
            if (s.steps > 0) {
                f[8] = shortestReal(s.firstError);
                f[9] = shortestReal(s.lastError);
                f[10] = shortestReal(s.minError);
                f[11] = std::to_string(s.minStep);
            }
        }
        f[12] = seconds(facts.seconds);
    }
    if (line.facts) {
        f[13] = recordName(line.directory);
        f[14] = line.jobDigest ? line.jobDigest->text() : "";
        f[15] = filesText(line.inputs);
        f[16] = filesText(line.outputs);
    }
    std::string text;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        text += i == 0 ? "" : "\t";
        text += f[i];
    }
    return text;
}

std::optional<JobRecordLine> parseRecordText(std::string_view text) {
    // Lines cut at "\n" from a file with "\r\n" endings still hold the "\r", which would otherwise
    // end up in the outputs field.
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    const std::vector<std::string_view> f = split(text, '\t');
    if (f.size() != kFieldCount) {
        return std::nullopt;
    }
    JobRecordLine line;
    // The whole text must be the number and fit its type: an empty text and "12x" are both
    // refused.
    const auto number = [](std::string_view t, auto& value) {
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    const std::optional<JobOutcome> outcome = outcomeFromWord(f[3]);
    // The header has the right number of fields and is turned away here, as "position" is no
    // number.
    if (!number(f[0], line.position) || !outcome || (f[2] != "train" && f[2] != "evaluate")) {
        return std::nullopt;
    }
    line.job = std::string(f[1]);
    line.training = f[2] == "train";
    line.outcome = *outcome;
    line.reason = std::string(f[4]);
    line.directory = std::string(f[13]);
    if (!f[14].empty()) {
        line.jobDigest = parseDigest(f[14]);
        if (!line.jobDigest) {
            return std::nullopt;
        }
    }
    std::optional<std::vector<RecordedFile>> inputs = parseFiles(f[15]);
    std::optional<std::vector<RecordedFile>> outputs = parseFiles(f[16]);
    if (!inputs || !outputs) {
        return std::nullopt;
    }
    line.inputs = std::move(*inputs);
    line.outputs = std::move(*outputs);
    // recordText writes samples for a job that started even when the count is 0, so a filled field
    // is the mark of a start.
    if (!f[5].empty()) {
        JobFacts facts;
        facts.started = true;
        facts.training = line.training;
        if (!number(f[5], facts.samples)) {
            return std::nullopt;
        }
        if (line.training) {
            TrainingSummary& s = facts.summary;
            if (!number(f[6], s.steps)) {
                return std::nullopt;
            }
            s.stop = f[7] == "cutoff" ? TrainingStop::cutoff : TrainingStop::stepLimit;
            const auto real = [](std::string_view t, double& value) {
                if (t == "nan") { value = std::nan(""); return true; }
                if (t == "inf") { value = HUGE_VAL; return true; }
                if (t == "-inf") { value = -HUGE_VAL; return true; }
                const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
                return r.ec == std::errc() && r.ptr == t.data() + t.size();
            };
            if (s.steps > 0 && (!real(f[8], s.firstError) || !real(f[9], s.lastError) ||
                                !real(f[10], s.minError) || !number(f[11], s.minStep))) {
                return std::nullopt;
            }
        }
        line.facts = facts;
    } else if (!f[13].empty()) {
        line.facts = JobFacts{};
    }
    return line;
}

JobRecord JobRecord::open(const std::string& name, Problem& problem, int& error) {
    JobRecord record;
    problem = Problem::none;
    error = 0;
    // The system calls take the name up to its first NUL, and would open another file than the one
    // named.
    if (name.find('\0') != std::string::npos) {
        problem = Problem::notOpened;
        error = EINVAL;
        return record;
    }
#ifdef _WIN32
    // Binary mode, because kLineEnd already holds the "\r" that text mode would add again.
    record.fd_ = _open(name.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
    // O_NONBLOCK makes opening a FIFO that nobody reads fail at once instead of waiting for a
    // reader; O_CLOEXEC keeps the descriptor from programs started later.
    record.fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
#endif
    if (record.fd_ < 0) {
        problem = Problem::notOpened;
        error = errno;
        return record;
    }
    switch (lockFile(record.fd_, error)) {
        case LockResult::locked:
            break;
        case LockResult::held:
            problem = Problem::locked;
            return record;
        case LockResult::unsupported:
            record.lockUnsupported_ = true;
            error = 0;
            break;
    }
    // Looked at after locking, so that of two batches starting together on a new file, one cannot
    // find it empty while the other is writing the header.
    struct stat status;
    if (fstat(record.fd_, &status) == 0 && status.st_size == 0) {
        if (!record.write(recordHeader() + kLineEnd, error)) {
            problem = Problem::notOpened;
        }
    }
    return record;
}

JobRecord::JobRecord(JobRecord&& other) noexcept
    : fd_(other.fd_), lockUnsupported_(other.lockUnsupported_) {
    // Leaves the moved-from object without a descriptor, so that its destructor does not close the
    // one now owned here.
    other.fd_ = -1;
}

JobRecord::~JobRecord() {
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
}

bool JobRecord::write(std::string_view bytes, int& error) {
    // A write may take fewer bytes than asked, so the rest is tried again; a signal before any
    // byte was taken is no failure. A result of 0 ends the loop, which could otherwise turn
    // forever.
    while (!bytes.empty()) {
#ifdef _WIN32
        const int done = _write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
#endif
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool JobRecord::append(const JobRecordLine& line, int& error) {
    error = 0;
    // One write of the whole line: the system adds it at the end in one
    // piece, and a kill leaves it whole or absent.
    return write(recordText(line) + kLineEnd, error);
}

}  // namespace tormil
