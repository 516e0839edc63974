#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tormil {

// Job-file names held in memory, by the rule of a list file: count jobs,
// the names in turn, and once they run out the last one again ("bigin" when
// there is none).
struct JobNames {
    std::int32_t count = 0;
    std::vector<std::string> names;

    bool operator==(const JobNames&) const = default;
};

// The jobs of a batch: a job count, then that many job-file names. A
// missing name repeats the one before it ("bigin" before the first), as
// reading it leaves the name as it was.
//
// They come from a list file, read name by name as the batch goes on (a list
// that cannot be opened, or holds no count, has no job), or from memory.
class JobList {
  public:
    // What keeps a list from being a list.
    enum class Problem {
        none,
        notOpened,  // see openError()
        noCount,    // the file holds no job count (a count of 0 is one)
    };

    // Opens the list file and reads its count (the file is read once, as it
    // may be a FIFO).
    explicit JobList(const std::string& listFile);
    // The names in memory, taken from the list file fromFile (which file()
    // then names: it is still the batch's); they have no problem.
    JobList(JobNames jobs, std::string fromFile);
    // The list file's bytes, read already from listFile (which file() then
    // names): the same as opening it, without reading it again.
    static JobList fromBytes(std::string_view bytes, std::string listFile);

    const std::string& file() const { return file_; }
    Problem problem() const { return problem_; }
    int openError() const { return reader_ ? reader_->openError() : 0; }

    std::int32_t count() const { return count_; }
    // The next job file's name.
    const std::string& next();
    // True when the last next() found no name of its own and repeated the
    // one before: so will every later one.
    bool repeating() const { return repeating_; }

  private:
    std::string file_;                  // empty: the names are in memory
    std::optional<TextReader> reader_;  // empty: the names are in memory
    Problem problem_ = Problem::none;
    std::vector<std::string> names_;
    std::size_t nextName_ = 0;
    std::int32_t count_ = 0;
    std::string name_ = "bigin";
    bool repeating_ = false;
};

// Says on diagnostics what keeps the list from being one: as a failure
// ("システムエラー：リストファイルNAMEが開けませんでした（REASON）。") or, at the
// menu, as a warning that runs no job.
void reportListProblem(TextWriter& diagnostics, const JobList& list, bool failure);

}  // namespace tormil
