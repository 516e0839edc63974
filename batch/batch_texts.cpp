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

void writeProgress(TextWriter& out, const BatchRun& batch, std::int32_t completed,
                   std::int32_t count) {
    out.writeInt(completed);
    out.writeText(completed < count ? *batch.progressMore : *batch.progressLast);
    out.endLine();
    out.keepFromHere();
}

void writeCompletion(TextWriter& out) {
    out.writeText("\n\n");
    out.endLine();
    out.writeText(texts::allDone);
    out.endLine();
}

}  // namespace tormil
