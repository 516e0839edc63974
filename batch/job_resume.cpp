/*
 * Decides whether a resumed batch may leave a job alone. read keeps the last recorded line under
 * each key, and unchanged looks the job up by the same key, then compares digests of its files as
 * they are now with the recorded ones. Any doubt gives none, which makes the job run.
 */
#include "batch/job_resume.h"

#include <cerrno>

#include "record/record_file.h"
#include "system/file_bytes.h"
#include "system/file_digest.h"

namespace tormil {
namespace {

// The names of files as the record shows them, against the digests now.
bool sameFiles(const std::vector<RecordedFile>& recorded, const std::vector<std::string>& names,
               std::size_t from) {
    // The size test comes first because the subtraction is unsigned and would wrap. Files are then
    // matched by place: the same names in another order do not match.
    if (names.size() < from || recorded.size() != names.size() - from) {
        return false;
    }
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (recorded[i].name != recordName(names[from + i]) || !recorded[i].digest) {
            return false;
        }
        int error = 0;
        const std::optional<Digest> now = digestFile(names[from + i], error);
        if (!now || *now != *recorded[i].digest) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Tabs keep the parts apart, and names in their recorded form hold none, so different jobs cannot
// share a key.
std::string ResumeRecord::key(bool training, std::string_view directory, std::int64_t position,
                              std::string_view job) {
    std::string k = training ? "t\t" : "e\t";
    k += directory;
    k += '\t';
    k += std::to_string(position);
    k += '\t';
    k += job;
    return k;
}

bool ResumeRecord::read(const std::string& name, ResumeRecord& record, int& error) {
    std::string bytes;
    error = readFileBytes(name, bytes);
    if (error == ENOENT) {
        error = 0;
        return true;
    }
    if (error != 0) {
        return false;
    }
    RecordFile lines;
    if (parseRecord(bytes, lines) != 0) {
        return true;
    }
    for (RecordLine& line : lines.lines) {
        if (line.lineNumber == lines.unendedLine) {
            break;
        }
        std::string k = key(line.training, line.directory, line.position, line.job);
        // A later line replaces an earlier one: "ok" followed by "failed" leaves the job to run
        // again.
        record.last_[std::move(k)] = std::move(line);
    }
    return true;
}

std::optional<RecordLine> ResumeRecord::unchanged(std::int32_t position, const std::string& job,
                                                bool training, const std::string& directory,
                                                const JobFiles& files) const {
    const auto at = last_.find(key(training, recordName(directory), position, recordName(job)));
    if (at == last_.end()) {
        return std::nullopt;
    }
    const RecordLine& line = at->second;
    if ((line.outcome != JobOutcome::ok && line.outcome != JobOutcome::skipped) ||
        !line.jobDigest || files.reads.empty()) {
        return std::nullopt;
    }
    int error = 0;
    // The first file read is the job file, which has its own digest in the record; the inputs are
    // therefore compared from index 1.
    const std::optional<Digest> jobNow = digestFile(files.reads.front(), error);
    if (!jobNow || *jobNow != *line.jobDigest || !sameFiles(line.inputs, files.reads, 1) ||
        !sameFiles(line.outputs, files.writes, 0)) {
        return std::nullopt;
    }
    return line;
}

}  // namespace tormil
