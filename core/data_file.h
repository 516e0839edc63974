#pragma once

#include <cstdint>
#include <string>

#include "core/text_reader.h"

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
    std::int64_t needed = 0;  // values the shape asks for
    std::int64_t found = 0;   // reads that stored a value
};

class WorkerPool;

// Opens name and fills count elements with readThroughTemporary; a file that
// cannot be opened fills nothing. With threads above 1, long runs of plain
// numbers are converted on that many threads, started for this file, with the
// same result.
DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          int threads = 1);

// The same, with the threads of a pool that is already running (all of its
// parts), for a caller that keeps them for more work.
DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool);

}  // namespace tormil
