// A batch that runs its jobs one by one, each to its end before the next
// begins, straight to disk.
#include "batch/batch_runner.h"
#include "job/job_list.h"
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
        // The job's console texts go through memory when they are to be
        // told as it settles.
        TextWriter told = TextWriter::memory(console.out.encoding());
        TextWriter& out = kind.settled ? told : console.out;
        const auto giveOut = [&] {
            console.out.writeText(told.contents());
            console.out.flush();
        };
        const auto settled = [&](const PreparedJob& job, JobStatus status) {
            giveOut();
            if (kind.settled) {
                kind.settled({i, &job, status, told.contents()});
            }
        };
        PreparedJob job = kind.prepare(jobFile, out, console.err);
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
            JobEnvironment environment(compute, out, console.err, disk, memory);
            status = runJob(job, environment, {i + 1, count, true});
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
        const JobStatus finished = job.finished();
        if (kind.settled) {
            kind.settled({i, &job, finished, told.contents()});
        }
        if (finished == JobStatus::failed) {
            return failBatch(console);
        }
        writeProgress(console.out, kind, i + 1, count);
    }
    writeCompletion(console.out);
    return 0;
}

}  // namespace tormil
