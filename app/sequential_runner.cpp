// A batch that runs its jobs one by one, each to its end before the next
// begins, straight to disk.
#include "app/batch_runner.h"
#include "app/job_list.h"
#include "job/output_sink.h"
#include "system/stop_request.h"

namespace tormil {

int runSequentially(Console& console, JobList& list, const JobKind& kind,
                    const ComputeOptions& compute) {
    const std::int32_t count = list.count();
    MemoryBudget memory(availableMemoryBytes());
    writeBatchStart(console.out);
    for (std::int32_t i = 0; i < count; ++i) {
        if (stopRequested()) {
            return reportStopped(console.err, nullptr, false);
        }
        const std::string& jobFile = list.next();
        // A list or job file that kept its reader waiting (a FIFO) ends
        // where a stop came.
        if (stopRequested()) {
            return reportStopped(console.err, nullptr, false);
        }
        PreparedJob job = kind.prepare(jobFile, console.out, console.err);
        refuseSelfDestruction(job, list.file(), console.out);
        if (job.read == JobStatus::failed) {
            if (stopRequested()) {
                return reportStopped(console.err, &job, false);
            }
            return failBatch(console);
        }
        OutputSink disk = OutputSink::inTurn();
        JobStatus status = JobStatus::failed;
        {
            JobEnvironment environment(compute, console.out, console.err, disk, memory);
            status = runJob(job, environment, {i + 1, count, true});
        }
        if (settleFiles(status, disk, console.out) == JobStatus::failed) {
            if (stopRequested()) {
                return reportStopped(console.err, &job, true);
            }
            return failBatch(console);
        }
        if (job.finished() == JobStatus::failed) {
            return failBatch(console);
        }
        writeProgress(console.out, kind, i + 1, count);
    }
    writeCompletion(console.out);
    return 0;
}

}  // namespace tormil
