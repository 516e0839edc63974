// A batch that runs its jobs one by one, each to its end before the next
// begins, straight to disk.
#include "batch/batch_runner.h"
#include "batch/batch_texts.h"
#include "batch/job_run.h"
#include "batch/missed_outputs.h"
#include "job/job_list.h"
#include "job/memory_budget.h"
#include "job/output_sink.h"
#include "system/stop_request.h"

namespace tormil {

int runSequentially(Console& console, JobList& list, const BatchRun& batch) {
    const std::int32_t count = list.count();
    MemoryBudget memory(availableMemoryBytes());
    BatchOutcomes outcomes;
    MissedOutputs missed;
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
        // told as it settles, or (--keep-going) may be dropped: what reading
        // a job that is not run said is not given out.
        TextWriter told = TextWriter::memory(console.out.encoding());
        TextWriter toldErr = TextWriter::memory(console.err.encoding());
        TextWriter& out = batch.tellsSettled() || batch.keepGoing ? told : console.out;
        const auto giveOut = [&] {
            console.out.writeText(told.contents());
            console.out.flush();
        };
        const auto settled = [&](const PreparedJob& job, JobStatus status) {
            giveOut();
            tellSettled(batch, {&job, status, told.contents(), {}}, console.out.encoding());
        };
        // --keep-going: a failed job is counted, and what it was to write
        // keeps the jobs that read it from running; the batch goes on.
        const auto failed = [&](const PreparedJob& job) {
            repeatFailure(console);
            writeKeepGoingFailure(console.err, job.jobFile);
            missed.add(job);
            ++outcomes.failed;
        };
        const auto notRun = [&](const PreparedJob& job, const MissedOutputs::Miss& miss) {
            reportNotRun(console.err, job.jobFile, miss);
            TextWriter reason = TextWriter::memory(Encoding::utf8);
            writeNotRunReason(reason, miss);
            tellSettled(batch, {&job, JobStatus::failed, {}, reason.contents()},
                        console.out.encoding());
            missed.add(job);
            ++outcomes.notRun;
        };
        if (const MissedOutputs::Miss miss = missed.find({jobFile})) {
            PreparedJob unread;
            unread.index = i;
            unread.jobFile = jobFile;
            notRun(unread, miss);
            continue;
        }
        PreparedJob job =
            prepareJob(batch, jobFile, i, out, batch.keepGoing ? toldErr : console.err);
        if (const MissedOutputs::Miss miss = missed.find(job.files.reads)) {
            notRun(job, miss);
            continue;
        }
        console.err.writeText(toldErr.contents());
        refuseSelfDestruction(job, list.file(), out);
        if (job.read == JobStatus::failed) {
            if (stopRequested()) {
                giveOut();
                return reportStopped(console.err, &job, false);
            }
            settled(job, JobStatus::failed);
            if (!batch.keepGoing) {
                return failBatch(console);
            }
            failed(job);
            continue;
        }
        OutputSink disk = OutputSink::inTurn();
        JobStatus status = JobStatus::failed;
        {
            JobEnvironment environment(batch.compute, out, console.err, disk, memory);
            status = runJob(batch, job, environment, {i + 1, count, true, nullptr});
        }
        if (settleFiles(status, disk, out) == JobStatus::failed) {
            if (stopRequested()) {
                giveOut();
                return reportStopped(console.err, &job, true);
            }
            settled(job, JobStatus::failed);
            if (!batch.keepGoing) {
                return failBatch(console);
            }
            failed(job);
            continue;
        }
        giveOut();
        const JobStatus finished = finishJob(batch, job);
        tellSettled(batch, {&job, finished, told.contents(), {}}, console.out.encoding());
        if (finished == JobStatus::failed) {
            if (!batch.keepGoing) {
                return failBatch(console);
            }
            failed(job);
            continue;
        }
        ++outcomes.ok;
        missed.remove(job);
        writeProgress(console.out, batch, outcomes.ok, i + 1 == count);
    }
    if (batch.keepGoing) {
        writeKeepGoingTotals(console.err, count, outcomes);
    }
    if (!outcomes.allWell()) {
        return failBatch(console);
    }
    writeCompletion(console.out);
    return 0;
}

}  // namespace tormil
