#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_status.h"
#include "parallel/worker_pool.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tormil {

// Fills count elements from reader through one temporary real: each element
// receives the temporary after a readReal into it, whether or not that read
// succeeded, so once the input runs short or fails the last value stored in
// the temporary repeats into every remaining element. Returns how many reads
// stored a value into the temporary.
std::int64_t readThroughTemporary(TextReader& reader, double& temporary, double* elements,
                                  std::int64_t count);

// How filling arrays from one data file went.
struct DataFileRead {
    bool opened = false;
    int openError = 0;        // why it could not be opened (errno)
    std::int64_t needed = 0;  // values the shape asks for
    std::int64_t found = 0;   // reads that stored a value
};

// A data file read a part at a time, through its one temporary: the parts
// together get exactly the values that filling them all at once would, so
// that a caller may lay each part out where it belongs without holding the
// whole file in the order it is written. Where the pool has several parts,
// long runs of plain numbers are converted on all of them, with the same
// result.
class DataFileReader {
  public:
    // Opens name; a file that cannot be opened fills nothing (each read
    // leaves its elements as they were).
    DataFileReader(const std::string& name, WorkerPool& pool);

    // The next count elements, as readThroughTemporary fills them.
    void read(double* elements, std::int64_t count);

    // How the reads went, for a file of which needed values were asked.
    DataFileRead result(std::int64_t needed) const;

  private:
    TextReader reader_;
    WorkerPool& pool_;
    double temporary_ = 0.0;
    std::int64_t found_ = 0;
};

// Opens name and fills count elements with readThroughTemporary (one
// DataFileReader read).
DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool);

// Judges one data file read for a job: a file that cannot be opened, or that
// yields no value although values are needed, is reported on the console and
// fails the job; one that holds fewer values than needed gets a warning on
// diagnostics and the job goes on.
JobStatus checkDataFileRead(const DataFileRead& read, std::string_view name, TextWriter& console,
                            TextWriter& diagnostics);

}  // namespace tormil
