#pragma once

#include <cstdint>
#include <string>

#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tormil {

// The list file of a batch: a job count, then that many job-file names. A
// list that cannot be opened, or holds no count, has no job; a missing name
// repeats the one before it ("bigin" before the first), as reading it leaves
// the name as it was.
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

    const std::string& file() const { return file_; }
    Problem problem() const { return problem_; }
    int openError() const { return reader_.openError(); }

    std::int32_t count() const { return count_; }
    // The next job file's name.
    const std::string& next();

  private:
    std::string file_;
    TextReader reader_;
    Problem problem_ = Problem::none;
    std::int32_t count_ = 0;
    std::string name_ = "bigin";
};

// Says on diagnostics what keeps the list from being one: as a failure
// ("システムエラー：リストファイルNAMEが開けませんでした（REASON）。") or, at the
// menu, as a warning that runs no job.
void reportListProblem(TextWriter& diagnostics, const JobList& list, bool failure);

}  // namespace tormil
