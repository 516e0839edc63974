#pragma once

#include <cstdint>

#include "batch/batch_runner.h"
#include "text/text_writer.h"

namespace tormil {

// The batch's own texts on the console's dialogue, whichever way it runs its
// jobs: the two lines before the first job; after each job that ends well,
// the count of jobs done, followed by "going on" while more are to come
// (completed < count); and the completion lines after the last. Each ends its
// line, and each but the last marks the dialogue kept from there
// (TextWriter::keepFromHere), so that what follows until the next job's
// progress is a failure's message, which failBatch may repeat.
void writeBatchStart(TextWriter& out);
void writeProgress(TextWriter& out, const BatchRun& batch, std::int32_t completed,
                   std::int32_t count);
void writeCompletion(TextWriter& out);

}  // namespace tormil
