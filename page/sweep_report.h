#pragma once

#include <string>
#include <vector>

#include "text/text_writer.h"

namespace tormil {

// Writes the sweep's page (page/sweep_page.h) for the record files that
// --summary wrote, as pageFile, replaced whole as every output is, by way
// of a temporary file beside it. Logs are read on up to threads threads (0:
// one per processor).
//
// Returns 0 when the page was written, with one line on diagnostics that
// says so and counts the jobs; 1, with the page's file left as it was, when
// a record file cannot be read or is no record, when pageFile is one of the
// files the page was made from (a record, a job file, a log), or when it
// cannot be written in full. Lines and jobs that the page shows in part get
// a warning each on diagnostics and do not change the status.
int writeSweepReport(const std::string& pageFile, const std::vector<std::string>& recordFiles,
                     int threads, TextWriter& diagnostics);

}  // namespace tormil
