#pragma once

#include <cstdint>
#include <string>

#include "batch/batch_runner.h"
#include "text/text_writer.h"

namespace tormil {

// The batch's own texts on the console's dialogue, whichever way it runs its
// jobs: the two lines before the first job; after each job that ends well,
// the count of jobs done, followed by "going on" unless it was the list's
// last; and the completion lines after the last. Each ends its line, and
// each but the last marks the dialogue kept from there
// (TextWriter::keepFromHere), so that what follows until the next job's
// progress is a failure's message, which failBatch may repeat.
void writeBatchStart(TextWriter& out);
void writeProgress(TextWriter& out, const BatchRun& batch, std::int32_t completed, bool last);
void writeCompletion(TextWriter& out);

// How the jobs of a batch settled, for the count that ends it under
// --keep-going. A skipped job (--resume) ended well.
struct BatchOutcomes {
    std::int32_t ok = 0;
    std::int32_t failed = 0;
    std::int32_t notRun = 0;

    bool allWell() const { return failed == 0 && notRun == 0; }
};

// Under --keep-going, on diagnostics: after a job's failure, "失敗：JOB　
// （--keep-going のため、ほかのジョブを続けます）"; at the end of the batch,
// "--keep-going：ジョブ N 個のうち、成功 A 個、失敗 F 個、未実行 R 個。". Each ends
// its line.
void writeKeepGoingFailure(TextWriter& diagnostics, const std::string& jobFile);
void writeKeepGoingTotals(TextWriter& diagnostics, std::int32_t jobs,
                          const BatchOutcomes& outcomes);

}  // namespace tormil
