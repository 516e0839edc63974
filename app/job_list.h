#pragma once

#include <cstdint>
#include <string>

#include "text/text_reader.h"

namespace tormil {

// The list file of a batch: a job count, then that many job-file names. A
// list that cannot be opened, or holds no count, has no job; a missing name
// repeats the one before it ("bigin" before the first), as reading it leaves
// the name as it was.
class JobList {
  public:
    explicit JobList(const std::string& listFile);

    std::int32_t count() const { return count_; }
    // The next job file's name.
    const std::string& next();

  private:
    TextReader reader_;
    std::int32_t count_ = 0;
    std::string name_ = "bigin";
};

}  // namespace tormil
