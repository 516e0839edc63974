// What a batch says on the console, and how it runs one job, whichever way
// it runs them all.
#include <new>

#include "batch/batch_runner.h"
#include "job/job_messages.h"
#include "job/output_collisions.h"
#include "system/file_identity.h"
#include "system/stop_request.h"
#include "system/stop_signals.h"

namespace tormil {

JobStatus runJob(const PreparedJob& job, JobEnvironment& environment, const JobTurn& turn) {
    try {
        return job.run(environment, turn);
    } catch (const std::bad_alloc&) {
        reportArraysTooLarge(environment.console(), job.jobFile);
        return JobStatus::failed;
    }
}

void refuseSelfDestruction(PreparedJob& job, const std::string& listFile, TextWriter& console) {
    if (job.read == JobStatus::done) {
        job.read = checkOutputsApart(job.jobFile, job.files, {listFile}, console);
    }
    // What the job writes besides its own files (its learning curve) may
    // meet its own files, but never the list file, as no output may.
    if (job.read == JobStatus::done && !job.extraWrites.empty()) {
        const FileIdentity list = identifyFile(listFile);
        for (const std::string& extra : job.extraWrites) {
            if (identifyFile(extra).sameFile(list)) {
                reportSameFile(console, job.jobFile, extra, listFile);
                job.read = JobStatus::failed;
                return;
            }
        }
    }
}

JobStatus settleFiles(JobStatus status, OutputSink& outputs, TextWriter& console) {
    if (stopRequested()) {
        outputs.discard();
        return JobStatus::failed;
    }
    return outputs.settle(status, console);
}

int reportStopped(TextWriter& diagnostics, const PreparedJob* job, bool logInPlace) {
    if (job == nullptr) {
        diagnostics.writeText(texts::stopBetweenJobs);
    } else {
        diagnostics.writeText(texts::stopOpen);
        diagnostics.writeName(job->jobFile);
        diagnostics.writeText(texts::stopFilesKept);
        if (logInPlace && job->describeStop) {
            job->describeStop(diagnostics);
        }
    }
    diagnostics.endLine();
    return stoppedStatus();
}

void writeBatchStart(TextWriter& out) {
    out.writeText(texts::batchStart);
    out.endLine();
    out.writeText(texts::batchWorking);
    out.endLine();
    // From here to the next job's progress, the console gets only a
    // failure's message, which failBatch may have to repeat.
    out.keepFromHere();
}

void writeProgress(TextWriter& out, const JobKind& kind, std::int32_t completed,
                   std::int32_t count) {
    out.writeInt(completed);
    out.writeText(completed < count ? *kind.progressMore : *kind.progressLast);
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
