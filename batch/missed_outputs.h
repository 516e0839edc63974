#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/prepared_job.h"
#include "system/file_identity.h"
#include "text/text_writer.h"

namespace tormil {

// The files that jobs of a batch were to write and did not write as they
// should, because the job failed or was not run (--keep-going): a job that
// reads one of them is not run. Files are told apart by identity (see
// system/file_identity.h), so every spelling of one counts. A job after them
// that ends well and writes such a file makes it good again.
class MissedOutputs {
  public:
    // A file a job reads that one of those jobs was to write: its name as
    // the reading job spells it, and the job that was to write it (the last
    // of them, by list order).
    struct Miss {
        std::string file;
        std::string job;
        explicit operator bool() const { return !job.empty(); }
    };

    // The job failed or was not run: what it was to write (its own files
    // and its learning curve's picture; none when its settings were not
    // read) is missed from now on.
    void add(const PreparedJob& job);
    // The job ended well: what it wrote is as it should be.
    void remove(const PreparedJob& job);
    // The first of the files that one of those jobs was to write, or none.
    Miss find(const std::vector<std::string>& reads) const;

    bool empty() const { return files_.empty(); }

  private:
    struct Missed {
        FileIdentity identity;
        std::string job;
    };
    std::vector<Missed> files_;
};

// The reason a job is not run, as the record gives it: "ジョブ「JOB」が書く
// はずだった「FILE」を読むため、実行しませんでした。", names as writer shows them.
void writeNotRunReason(TextWriter& writer, const MissedOutputs::Miss& miss);

// The line on diagnostics at the job's turn: "未実行：JOB　" and the reason.
void reportNotRun(TextWriter& diagnostics, const std::string& jobFile,
                  const MissedOutputs::Miss& miss);

}  // namespace tormil
