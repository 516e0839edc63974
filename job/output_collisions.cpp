/*
 * Compares the identities of a job's output files with each other and with the files to be kept,
 * and fails the job at the first match.
 */
#include "job/output_collisions.h"

#include "job/job_messages.h"
#include "system/file_identity.h"

namespace tormil {

JobStatus checkOutputsApart(const std::string& jobFile, const JobFiles& files,
                            const std::vector<std::string>& alsoKept, TextWriter& console) {
    std::vector<std::string> kept = files.reads;
    kept.insert(kept.end(), alsoKept.begin(), alsoKept.end());
    // The loops pair keptIds[k] with kept[k], so kept must stay unchanged from here on.
    const std::vector<FileIdentity> keptIds = identifyFiles(kept);
    const std::vector<FileIdentity> written = identifyFiles(files.writes);
    for (std::size_t w = 0; w < written.size(); ++w) {
        // Looking only at earlier outputs tests each pair once and never a file against itself.
        for (std::size_t other = 0; other < w; ++other) {
            if (written[w].sameFile(written[other])) {
                reportSameFile(console, jobFile, files.writes[w], files.writes[other]);
                return JobStatus::failed;
            }
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (written[w].sameFile(keptIds[k])) {
                reportSameFile(console, jobFile, files.writes[w], kept[k]);
                return JobStatus::failed;
            }
        }
    }
    return JobStatus::done;
}

}  // namespace tormil
