#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "job/job_files.h"
#include "record/record_line.h"

namespace tormil {

// What earlier runs recorded (--resume FILE): the last line of each job,
// a job being its mode, working directory, list position and job file.
class ResumeRecord {
  public:
    // Reads the record file; one that does not exist yet holds nothing.
    // Lines that do not read (one cut short by a kill among them, and a
    // last line without its line break, which a kill may have cut in its
    // last field) are passed over. Returns false, with error (errno) set,
    // when the file exists but cannot be read.
    static bool read(const std::string& name, ResumeRecord& record, int& error);

    // The line that the job may stand on instead of running again: its last
    // one, when it says ok (or skipped, for such a line) and the job file
    // and every input and output file it names still have the recorded
    // bytes now. None otherwise: the job runs.
    std::optional<RecordLine> unchanged(std::int32_t position, const std::string& job,
                                        bool training, const std::string& directory,
                                        const JobFiles& files) const;

  private:
    static std::string key(bool training, std::string_view directory, std::int64_t position,
                           std::string_view job);
    std::unordered_map<std::string, RecordLine> last_;
};

}  // namespace tormil
