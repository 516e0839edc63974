#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "job/data_file.h"
#include "job/job_status.h"
#include "numeric/network.h"
#include "parallel/worker_pool.h"
#include "system/file_keys.h"

namespace tormil {

// The data files of a batch's dry run (--check), each read through as a job
// of the batch would read it, keeping no value (see scanDataFile). A file is
// read once for each way a job reads it, however many jobs read it, so that
// a sweep of thousands of jobs over one data file reads it once: files are
// told apart by their stable keys (system/file_keys.h), as they do not
// change while the check runs.
class DataScan {
  public:
    // keys: the check's own, which it numbers the batch's files by.
    explicit DataScan(FileKeys& keys);

    // The files that an earlier job of the list writes, for the job now
    // looked at (their numbers in keys): what they hold when its turn comes
    // cannot be known now, so they are not read.
    void passOver(std::vector<std::uint32_t> files) { passOver_ = std::move(files); }

    // What reading count values of a data file with the layout gives, or
    // none for a file passed over, or one that is not a regular file (a
    // FIFO, a device), which would give the run less.
    std::optional<DataFileRead> data(const std::string& name, std::int64_t count,
                                     const DataLayout& layout);
    // What reading the weights file for the shape gives, or none.
    std::optional<DataFileRead> weights(const std::string& name, const NetworkShape& shape);

    // A file the job would create or replace: failed, with the message
    // that writing it would give on messages, when the directory it goes in
    // does not exist (or a component of its path is no directory), which no
    // job of a batch changes, or when the file exists and this process may
    // not write it (asked of the system, not tried).
    static JobStatus output(const std::string& name, TextWriter& messages);
    // The job's arrays: failed, with the message that allocating them would
    // give, when they take more than the batch may have (memory, of a job
    // that takes it; memoryTotal, 0 for no limit) or more doubles than an
    // array may hold.
    static JobStatus arrays(const std::string& jobFile, std::uint64_t memory,
                            std::uint64_t arrayDoubles, std::uint64_t memoryTotal,
                            TextWriter& messages);

  private:
    // A file read one way: its number, the values asked, and what tells the
    // ways apart (the layout's width, unit, outputs looked at and sample
    // counts; for the weights file, the shape).
    using Way = std::tuple<std::uint32_t, std::int64_t, std::int64_t, const void*, bool,
                           std::int64_t, std::int64_t>;
    std::optional<std::uint32_t> number(const std::string& name);

    FileKeys& keys_;
    WorkerPool pool_{1};
    std::vector<std::uint32_t> passOver_;
    std::map<Way, DataFileRead> read_;
};

}  // namespace tormil
