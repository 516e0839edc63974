#pragma once

#include <string>
#include <string_view>

#include "record/record_line.h"

namespace tormil {

// The record file of a batch (--summary FILE), open for appending, locked
// against every other run that records into it (system/file_lock.h). Each
// line is added as its job settles and handed to the system at once, so that
// a batch killed outright loses at most the jobs in progress; lines end as in
// every file the program writes. A file that is empty gets the header first;
// one that holds lines already is added to without a second.
class RecordWriter {
  public:
    enum class Problem { none, notOpened, locked };
    // Opens (creating it if need be) and locks the file; writes the header
    // when the file is empty. On a file system without locks the record is
    // kept all the same, and lockUnsupported() says so.
    static RecordWriter open(const std::string& name, Problem& problem, int& error);

    RecordWriter(RecordWriter&& other) noexcept;
    RecordWriter& operator=(RecordWriter&&) = delete;
    ~RecordWriter();

    // Appends the line and hands it to the system at once. False when it
    // could not be written (error says why); later lines are still tried.
    bool append(const RecordLine& line, int& error);
    bool lockUnsupported() const { return lockUnsupported_; }

  private:
    RecordWriter() = default;
    bool write(std::string_view bytes, int& error);

    int fd_ = -1;
    bool lockUnsupported_ = false;
};

}  // namespace tormil
