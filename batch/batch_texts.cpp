#include "batch/batch_texts.h"

#include "text/texts.h"

namespace tormil {

void writeBatchStart(TextWriter& out) {
    out.writeText(texts::batchStart);
    out.endLine();
    out.writeText(texts::batchWorking);
    out.endLine();
    out.keepFromHere();
}

void writeProgress(TextWriter& out, const BatchRun& batch, std::int32_t completed, bool last) {
    out.writeInt(completed);
    out.writeText(last ? *batch.progressLast : *batch.progressMore);
    out.endLine();
    out.keepFromHere();
}

void writeKeepGoingFailure(TextWriter& diagnostics, const std::string& jobFile) {
    diagnostics.writeText(texts::keepGoingFailed);
    diagnostics.writeName(jobFile);
    diagnostics.writeText(texts::keepGoingFailedClose);
    diagnostics.endLine();
}

void writeKeepGoingTotals(TextWriter& diagnostics, std::int32_t jobs,
                          const BatchOutcomes& outcomes) {
    diagnostics.writeText(texts::keepGoingTotalsOpen);
    diagnostics.writeInt(jobs);
    diagnostics.writeText(texts::keepGoingTotalsOk);
    diagnostics.writeInt(outcomes.ok);
    diagnostics.writeText(texts::keepGoingTotalsFailed);
    diagnostics.writeInt(outcomes.failed);
    diagnostics.writeText(texts::keepGoingTotalsNotRun);
    diagnostics.writeInt(outcomes.notRun);
    diagnostics.writeText(texts::keepGoingTotalsClose);
    diagnostics.endLine();
}

void writeCompletion(TextWriter& out) {
    out.writeText("\n\n");
    out.endLine();
    out.writeText(texts::allDone);
    out.endLine();
}

}  // namespace tormil
