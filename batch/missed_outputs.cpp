/*
 * Remembers outputs that cannot be relied on, so that the jobs reading them can be held back. Jobs
 * not run are added like failed ones, so a miss travels down a chain: if A fails and B reads A's
 * file, B's own outputs are missed for C. Identities are looked up afresh at each call, while the
 * entries keep the identity found when they were added.
 */
#include "batch/missed_outputs.h"

#include <algorithm>

#include "text/texts.h"

namespace tormil {
namespace {

std::vector<std::string> writesOf(const PreparedJob& job) {
    std::vector<std::string> writes = job.files.writes;
    writes.insert(writes.end(), job.extraWrites.begin(), job.extraWrites.end());
    return writes;
}

}  // namespace

void MissedOutputs::add(const PreparedJob& job) {
    for (const FileIdentity& identity : identifyFiles(writesOf(job))) {
        // Two jobs may each leave an entry for the same file; find relies on their order.
        if (identity.known()) {
            files_.push_back({identity, job.jobFile});
        }
    }
}

void MissedOutputs::remove(const PreparedJob& job) {
    if (files_.empty()) {
        return;
    }
    const std::vector<FileIdentity> written = identifyFiles(writesOf(job));
    // Drops every entry for a file, whichever job left it: one good write settles them all.
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [&](const Missed& missed) {
                                    return std::any_of(written.begin(), written.end(),
                                                       [&](const FileIdentity& w) {
                                                           return w.sameFile(missed.identity);
                                                       });
                                }),
                 files_.end());
}

MissedOutputs::Miss MissedOutputs::find(const std::vector<std::string>& reads) const {
    if (files_.empty()) {
        return {};
    }
    // The order of reads decides before the order of jobs: if both files are missed, the first one
    // named is reported.
    for (const std::string& name : reads) {
        const FileIdentity identity = identifyFile(name);
        // The last job that was to write it is the one the reader waited for.
        for (auto missed = files_.rbegin(); missed != files_.rend(); ++missed) {
            if (missed->identity.sameFile(identity)) {
                return {name, missed->job};
            }
        }
    }
    return {};
}

// Leaves the line open, as the record takes the bare reason while reportNotRun ends the line
// itself.
void writeNotRunReason(TextWriter& writer, const MissedOutputs::Miss& miss) {
    writer.writeText(texts::notRunReasonOpen);
    writer.writeName(miss.job);
    writer.writeText(texts::notRunReasonMiddle);
    writer.writeName(miss.file);
    writer.writeText(texts::notRunReasonClose);
}

void reportNotRun(TextWriter& diagnostics, const std::string& jobFile,
                  const MissedOutputs::Miss& miss) {
    diagnostics.writeText(texts::notRunHead);
    diagnostics.writeName(jobFile);
    diagnostics.writeText(texts::notRunSeparator);
    writeNotRunReason(diagnostics, miss);
    diagnostics.endLine();
}

}  // namespace tormil
