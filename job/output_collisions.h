#pragma once

#include <string>
#include <vector>

#include "job/job_files.h"
#include "job/job_status.h"
#include "text/text_writer.h"

namespace tormil {

// A job never writes over its own inputs, nor one of its outputs over
// another. Before the job writes anything, this refuses it when one of the
// files it writes is the same file as another it writes, as one it reads
// (its job file among them), or as one of alsoKept (the list file of its
// batch): one line on console, "システムエラー：JOBの出力ファイル「NAME」が
// 「OTHER」と同じファイルです。", and the job fails. Files are told apart by
// identity, not spelling (see system/file_identity.h); a name whose identity
// cannot be known now is compared with none. Jobs of a batch may still
// write what earlier jobs wrote, or the same files as each other.
JobStatus checkOutputsApart(const std::string& jobFile, const JobFiles& files,
                            const std::vector<std::string>& alsoKept, TextWriter& console);

}  // namespace tormil
