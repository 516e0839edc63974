// A batch that runs its jobs one by one, each to its end before the next
// begins, straight to disk.
#include "app/batch_runner.h"
#include "app/job_list.h"
#include "job/output_sink.h"

namespace tormil {

int runSequentially(Console& console, JobList list, const JobKind& kind,
                    const ComputeOptions& compute) {
    const std::int32_t count = list.count();
    writeBatchStart(console.out);
    OutputSink disk = OutputSink::direct();
    for (std::int32_t i = 0; i < count; ++i) {
        const PreparedJob job = kind.prepare(list.next(), console.out);
        if (job.read == JobStatus::failed) {
            return failBatch(console);
        }
        JobEnvironment environment(compute, console.out, console.err, disk);
        if (job.run(environment, {i + 1, count, true}) == JobStatus::failed) {
            return failBatch(console);
        }
        job.finished();
        writeProgress(console.out, kind, i + 1, count);
    }
    writeCompletion(console.out);
    return 0;
}

}  // namespace tormil
