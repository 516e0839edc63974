#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/page_curve.h"
#include "record/record_file.h"
#include "text/text_writer.h"

namespace tormil {

// A job's settings as its job file gives them, for the page's columns. An
// evaluation job has only the shape and the temperature.
struct SweepSettings {
    bool read = false;  // false: the job file was not found or did not read
    std::int64_t dataCount = 0, inputUnits = 0, hiddenUnits = 0, outputUnits = 0;
    std::int64_t maxIterations = 0;
    double cutoffError = 0.0;
    double temperature = 0.0;
    double stabilization1 = 0.0, stabilization2 = 0.0;
    double learningRate1 = 0.0, learningRate2 = 0.0;
};

// One row of the page: the job's last record line, its settings and, for a
// training job that ended well (or was skipped as done), its learning curve.
struct SweepJob {
    RecordLine record;
    std::size_t recordFile = 0;  // which of Sweep::recordFiles the line is from
    SweepSettings settings;
    bool hasCurve = false;
    PageCurve curve;
    // Why the row shows less than it might, in UTF-8, for the page: the job
    // file or the log that could not be read, or a log that no longer
    // matches its record. Empty when nothing is missing.
    std::string note;
};

// Everything the page shows, gathered from the record files.
struct Sweep {
    std::vector<std::string> recordFiles;  // as named, in the order read
    std::vector<SweepJob> jobs;            // in record order
    std::int64_t superseded = 0;           // lines replaced by a later line of the same job
    // Every file read (records, job files, logs), which the page must not
    // replace.
    std::vector<std::string> filesRead;
};

// Reads the record files in order. A job appears once: a line for the same
// job file, mode and position as an earlier line, in the same directory or
// where either line names none (a job that never started), replaces it (a
// rerun appended to the record). Each job's file is looked for in the
// record's directory, then beside the record file, under its name as the
// record shows it, then with \xHH escapes undone and, for a name not in
// ASCII, in CP932 (as a Windows machine stores it). Its log is read as the
// learning-curve picture reads it, streamed, on up to threads threads (0:
// one per processor), in memory that does not grow with a log's length.
//
// Lines and jobs shown in part get a warning each on diagnostics. Returns
// false, with the message on diagnostics and sweep incomplete, when a
// record file cannot be opened or read, or is not a record at all.
bool gatherSweep(const std::vector<std::string>& recordFiles, int threads,
                 TextWriter& diagnostics, Sweep& sweep);

}  // namespace tormil
