// A batch that runs its jobs one by one, each to its end before the next
// begins, straight to disk.
#include "batch/batch_runner.h"
#include "batch/batch_texts.h"
#include "batch/job_run.h"
#include "job/job_list.h"
#include "job/memory_budget.h"
#include "job/memory_limit.h"
#include "job/output_sink.h"
#include "system/stop_request.h"

namespace tormil {

int runSequentially(Console& console, JobList& list, const BatchRun& batch) {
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
        // The job's console texts go through memory when they are to be
        // told as it settles.
        TextWriter told = TextWriter::memory(console.out.encoding());
        TextWriter& out = batch.tellsSettled() ? told : console.out;
        const auto giveOut = [&] {
            console.out.writeText(told.contents());
            console.out.flush();
        };
        const auto settled = [&](const PreparedJob& job, JobStatus status) {
            giveOut();
            tellSettled(batch, {&job, status, told.contents()}, console.out.encoding());
        };
        PreparedJob job = prepareJob(batch, jobFile, i, out, console.err);
        refuseSelfDestruction(job, list.file(), out);
        if (job.read == JobStatus::failed) {
            if (stopRequested()) {
                giveOut();
                return reportStopped(console.err, &job, false);
            }
            settled(job, JobStatus::failed);
            return failBatch(console);
        }
        OutputSink disk = OutputSink::inTurn();
        JobStatus status = JobStatus::failed;
        {
            JobEnvironment environment(batch.compute, out, console.err, disk, memory);
            status = runJob(batch, job, environment, {i + 1, count, true});
        }
        if (settleFiles(status, disk, out) == JobStatus::failed) {
            if (stopRequested()) {
                giveOut();
                return reportStopped(console.err, &job, true);
            }
            settled(job, JobStatus::failed);
            return failBatch(console);
        }
        giveOut();
        const JobStatus finished = finishJob(batch, job);
        tellSettled(batch, {&job, finished, told.contents()}, console.out.encoding());
        if (finished == JobStatus::failed) {
            return failBatch(console);
        }
        writeProgress(console.out, batch, i + 1, count);
    }
    writeCompletion(console.out);
    return 0;
}

}  // namespace tormil
