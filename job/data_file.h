#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_status.h"
#include "job/warning_policy.h"
#include "parallel/worker_pool.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {

// Fills count elements from reader through one temporary real: each element
// receives the temporary after a readReal into it, whether or not that read
// succeeded, so once the input runs short or fails the last value stored in
// the temporary repeats into every remaining element. Returns how many reads
// stored a value into the temporary.
std::int64_t readThroughTemporary(TextReader& reader, double& temporary, double* elements,
                                  std::int64_t count);

// Values of one kind found among the elements a file filled: how many, and
// the index and value of the first (index -1 when there is none).
struct SuspectValues {
    std::int64_t count = 0;
    std::int64_t first = -1;
    double firstValue = 0.0;
};

// The values of an array that a job can hardly mean: NaN and infinities,
// which no computation recovers from, and, where asked, finite values
// outside (0, 1), which a sigmoid output never reaches.
struct ValueCheck {
    SuspectValues nonFinite;
    SuspectValues outsideUnit;
};

// One pass over values[0, count); on the pool's threads when it has several
// and the array is large, with the same result.
ValueCheck checkValues(const double* values, std::int64_t count, bool outsideUnit,
                       WorkerPool& pool);
ValueCheck checkValues(const double* values, std::int64_t count, bool outsideUnit);
// Adds what was found in values that come after those of into.
void appendValueCheck(ValueCheck& into, const ValueCheck& after, std::int64_t offset);

// How a data file's values are laid out, for telling where one is: rows of
// width values, one per sample, each value a unit of the kind unit names
// (texts::placeInput, texts::placeOutput); without a unit, values are told
// by their place in the file. outsideUnit asks for the values outside (0, 1)
// (teacher outputs).
//
// A file of samples (one with a unit) also has its first lines looked at:
// lines that all hold a count of values that does not fit width (see
// linesMisfitSamples) get a warning that says what a sample holds, its
// inputs and the targets the job reads from its other file (-1: none).
struct DataLayout {
    std::int64_t width = 0;
    const Text* unit = nullptr;
    bool outsideUnit = false;
    std::int64_t sampleInputs = 0;
    std::int64_t sampleTargets = -1;
};

// How filling arrays from one data file went.
struct DataFileRead {
    bool opened = false;
    int openError = 0;        // why it could not be opened (errno)
    std::int64_t needed = 0;  // values the shape asks for
    std::int64_t found = 0;   // reads that stored a value
    // Values the file holds after the needed ones, for a reader that looks
    // (the weights file's), counted up to kLeftoverLimit; leftoverMore when
    // counting stopped there.
    std::int64_t leftover = 0;
    bool leftoverMore = false;
    // The token at which reading stopped (see stoppingToken): stop, while
    // the needed values were read, which leaves the elements after it
    // holding a repeated value; after, while what was left over was counted.
    // Each has started set only where there was one.
    TextReader::Token stop;
    TextReader::Token stopAfter;
    // The values each of the file's first lines holds, for a file of
    // samples (see valuesPerLine); 0 when not looked at or not one count.
    std::int64_t valuesPerLine = 0;
    // What checkValues found in the elements the file filled (a short file's
    // repeated last value included: that is what the job computes with).
    DataLayout layout;
    ValueCheck values;
};

// Counting what is left over stops here, so that a file that never ends (a
// pipe, a device) cannot hold the job up.
inline constexpr std::int64_t kLeftoverLimit = 1000000;

// Counts the reads that store a value from reader, while it is good, up to
// kLeftoverLimit; more tells that it stopped there with the reader still
// good.
std::int64_t countLeftoverValues(TextReader& reader, bool& more);

// The token at which reader stopped reading: that of its last read when the
// read failed on a token (one that is no number, "NA" or "1,2"; a lone sign
// or point; 28 characters or more), with its offset in the file. Not started
// when the reader is still good or failed only at the end of the input.
TextReader::Token stoppingToken(TextReader& reader);

// After the needed values of the file name have been read from reader:
// counts what is left over into read, with the token that stopped counting,
// in a regular file only (a pipe that has given what the job needs may stay
// open without more, and reading on would wait for it).
void countLeftover(TextReader& reader, const std::string& name, DataFileRead& read);

// A data file read a part at a time, through its one temporary: the parts
// together get exactly the values that filling them all at once would, so
// that a caller may lay each part out where it belongs without holding the
// whole file in the order it is written. Each part is checked as layout asks
// as it is read, its places counted in the file's order. Where the pool has
// several parts, long runs of plain numbers are converted, and the values
// checked, on all of them, with the same result.
class DataFileReader {
  public:
    // Opens name; a file that cannot be opened fills nothing (each read
    // leaves its elements as they were).
    DataFileReader(const std::string& name, WorkerPool& pool, const DataLayout& layout = {});

    // The next count elements, as readThroughTemporary fills them.
    void read(double* elements, std::int64_t count);

    // After the last read: counts what is left over (countLeftover) and
    // says how the reads went, for a file of which needed values were
    // asked.
    DataFileRead finish(std::int64_t needed);

  private:
    void readElements(double* elements, std::int64_t count);

    std::string name_;
    TextReader reader_;
    WorkerPool& pool_;
    DataLayout layout_;
    double temporary_ = 0.0;
    std::int64_t found_ = 0;
    std::int64_t position_ = 0;  // elements filled so far
    ValueCheck values_;
    TextReader::Token stop_;
    std::int64_t valuesPerLine_ = 0;
};

// Opens name and fills count elements with readThroughTemporary, checked as
// layout asks (one DataFileReader read).
DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool, const DataLayout& layout = {});

// What readDataFile learns of the file, without keeping its values: it is
// read through a part at a time, into a buffer of a few hundred kilobytes,
// and the result is the same (for a job's dry run, --check, which may look
// at files far larger than the memory it means to take).
DataFileRead scanDataFile(const std::string& name, std::int64_t count, WorkerPool& pool,
                          const DataLayout& layout = {});

// Judges one data file read for a job. These are reported on the console
// and fail the job: a file that cannot be opened; one whose values stopped
// at a token before the job had all it needs, named by line and column and
// quoted (the elements after it would all hold one repeated value); one that
// yields no value although values are needed. Otherwise the job goes on,
// with a warning on diagnostics for each of these: lines whose count of
// values does not fit a sample; fewer values than needed; values left over;
// a token that is no number after the needed values; NaN or infinite
// values; teacher outputs outside (0, 1). Under WarningPolicy::failJob a
// warning fails the job too, after them all.
// Once the program has been asked to stop, which cuts short a read that
// waits (see system/waiting_read.h), it fails the job without a word.
JobStatus checkDataFileRead(const DataFileRead& read, std::string_view name, TextWriter& console,
                            TextWriter& diagnostics, WarningPolicy policy);

}  // namespace tormil
