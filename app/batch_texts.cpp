// What a batch says on the console, however it runs its jobs.
#include "app/batch_runner.h"

namespace tormil {

void writeBatchStart(TextWriter& out) {
    out.writeText(texts::batchStart);
    out.endLine();
    out.writeText(texts::batchWorking);
    out.endLine();
}

void writeProgress(TextWriter& out, const JobKind& kind, std::int32_t completed,
                   std::int32_t count) {
    out.writeInt(completed);
    out.writeText(completed < count ? *kind.progressMore : *kind.progressLast);
    out.endLine();
}

void writeCompletion(TextWriter& out) {
    out.writeText("\n\n");
    out.endLine();
    out.writeText(texts::allDone);
    out.endLine();
}

int failBatch(Console& console) {
    console.out.flush();
    console.err.flush();
    return 1;
}

}  // namespace tormil
