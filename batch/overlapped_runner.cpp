// A batch that runs up to compute.jobsAtOnce of its jobs at once, with the console
// texts, files and exit status of running them one after the other:
// - a job starts ahead of its turn only when it names no file, read or
//   written, that a job before it that has not yet been released writes
//   (its job file included);
// - its files and console texts are held back and released in list order,
//   each job's only after every job before it has ended well;
// - when a job fails, the jobs after it that had started are called off and
//   thrown away: nothing of theirs reaches the disk or the console; under
//   --keep-going they go on instead, and keep what they did, as they name no
//   file that the failed job writes;
// - files are told apart by identity (see system/file_identity.h), not by
//   their names' spelling;
// - a job that reads one of its own output files, names a file whose
//   identity cannot be known now, or writes to something other than a
//   regular file runs straight to disk, and only when no other job is
//   running.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/batch_runner.h"
#include "batch/batch_texts.h"
#include "batch/job_run.h"
#include "batch/missed_outputs.h"
#include "batch/progress.h"
#include "job/job_list.h"
#include "shard/shard_run.h"
#include "job/job_messages.h"
#include "job/memory_limit.h"
#include "job/output_sink.h"
#include "system/file_identity.h"
#include "system/file_replace.h"
#include "system/stop_request.h"

namespace tormil {
namespace {

// A job read ahead of its turn: its console texts are held in memory and its
// files in temporary files until every job before it has ended well.
struct HeldJob {
    HeldJob(const std::string& jobFile, std::int32_t index, const Console& real,
            const BatchRun& batch)
        : console(TextWriter::memory(real.out.encoding())),
          diagnostics(TextWriter::memory(real.err.encoding())),
          outputs(OutputSink::ahead(console, diagnostics)),
          job(prepareJob(batch, jobFile, index, console, diagnostics)) {}
    // A job that is not run (--keep-going): what reading it said is not
    // given out, and it settles in its turn.
    HeldJob(PreparedJob notRunJob, MissedOutputs::Miss miss, const Console& real)
        : console(TextWriter::memory(real.out.encoding())),
          diagnostics(TextWriter::memory(real.err.encoding())),
          outputs(OutputSink::ahead(console, diagnostics)),
          job(std::move(notRunJob)),
          notRun(std::move(miss)),
          finished(true) {}
    HeldJob(const HeldJob&) = delete;
    HeldJob& operator=(const HeldJob&) = delete;

    // The identities of the files it names, as they are now (taken again
    // each time the job is looked at, as the jobs before it may change
    // them).
    void identify() {
        reads = identifyFiles(job.files.reads);
        writes = identifyFiles(job.files.writes);
        for (const FileIdentity& extra : identifyFiles(job.extraWrites)) {
            writes.push_back(extra);
        }
        replaceable = std::all_of(job.files.writes.begin(), job.files.writes.end(),
                                  replacementPossible) &&
                      std::all_of(job.extraWrites.begin(), job.extraWrites.end(),
                                  replacementPossible);
    }

    // True when the job must run alone, in its turn, straight to disk: it
    // reads a file that it writes itself (and may read one back); a file it
    // names cannot be told apart from others now (its directory does not
    // exist, say), so that no one can tell which jobs it waits for; or it
    // writes to something other than a regular file (a device, a FIFO),
    // which sees the bytes as they are written; or a file it writes has no
    // room for a temporary beside it (a directory it may not write to),
    // which only a job in its turn may write in place.
    bool mustRunAlone() const {
        const auto special = [](const FileIdentity& f) {
            return f.kind == FileIdentity::Kind::existing && !f.regular;
        };
        return anySameFile(reads, writes) || !allKnown(reads) || !allKnown(writes) ||
               std::any_of(writes.begin(), writes.end(), special) || !replaceable;
    }

    TextWriter console;
    TextWriter diagnostics;
    OutputSink outputs;
    PreparedJob job;
    MissedOutputs::Miss notRun;  // set: not run, for this reason
    std::vector<FileIdentity> reads;
    std::vector<FileIdentity> writes;
    bool replaceable = true;  // every file it writes may get a temporary beside it
    JobStatus status = JobStatus::failed;
    bool finished = false;  // guarded by the batch's mutex
    bool started = false;   // it has a thread, or ran alone
    std::atomic<std::int32_t> steps{0};  // logged so far, for the progress line
    std::thread thread;
    // What the batch took of its memory for the job and its thread, given
    // back once the thread has ended.
    std::uint64_t memoryTaken = 0;
};

// Renames a held job's files over their destinations in the order it
// created them, then writes its console and diagnostics texts, as if it had
// run in its turn. A file that cannot be renamed now ends the job where
// creating it would have ended it: the texts are cut at that point and the
// failure message follows.
JobStatus release(HeldJob& held, Console& console, std::string& told) {
    std::size_t consoleLength = held.console.contents().size();
    std::size_t diagnosticsLength = held.diagnostics.contents().size();
    JobStatus status = held.status;
    const OutputSink::ReleaseFailure failure = held.outputs.release();
    if (failure.failed) {
        consoleLength = failure.file->consoleLength;
        diagnosticsLength = failure.file->diagnosticsLength;
        status = JobStatus::failed;
    }
    told = held.console.contents().substr(0, consoleLength);
    if (failure.failed) {
        TextWriter message = TextWriter::memory(console.out.encoding());
        reportNotWritten(message, failure.file->name, failure.error);
        told += message.contents();
    }
    console.out.writeText(told);
    console.err.writeText(
        std::string_view(held.diagnostics.contents()).substr(0, diagnosticsLength));
    console.out.flush();
    console.err.flush();
    return status;
}

class OverlappedBatch {
  public:
    OverlappedBatch(Console& console, JobList& list, const BatchRun& batch)
        : console_(console), list_(list), batch_(batch) {}

    int run();

  private:
    // Starts jobs while there is room and nothing blocks the next one.
    // Returns false when a job run straight to disk failed (and the batch
    // does not keep going).
    bool startJobs();
    // Whether the next job may start now (with the mutex held).
    bool roomForMore() const;
    std::int64_t running() const;
    bool writtenByHeld(const std::vector<FileIdentity>& files) const;
    // Starts the waiting job on a thread of its own and holds it. Otherwise
    // the job stays waiting: for memory that jobs running now will give
    // back, or for its turn, where no thread can be had (or its thread and
    // its memory would not fit even alone).
    enum class Start { started, noMemoryYet, noThread };
    Start startWaiting();
    // Holds the waiting job as one that is not run (--keep-going), to settle
    // in its turn.
    void holdNotRun(MissedOutputs::Miss miss);
    // Joins the threads of held jobs that have finished, and gives back
    // their memory; whether there are any (both with the mutex held).
    void reapFinished();
    bool reapable() const;
    // Runs the next job alone, straight to disk, once every job before it is
    // released; its status.
    JobStatus runAlone(HeldJob& job);
    // Settles the first held job in its turn: its files and texts released,
    // its record told; false when it failed and the batch ends.
    bool settleFirst();
    // A job that ended well, failed or was not run, in its turn: counted,
    // and under --keep-going what it was to write missed or made good again.
    void endedWell(const PreparedJob& job);
    void failed(const PreparedJob& job);
    void notRun(const PreparedJob& job, const MissedOutputs::Miss& miss);
    // The progress line of jobs run at once: the steps of the running jobs
    // looked at, and the line drawn when due; cleared before other texts.
    void drawProgress();
    void clearProgress();
    void callOff();
    // Calls every job off and says which was stopped; the status to end with.
    int stop();

    Console& console_;
    JobList& list_;
    const BatchRun& batch_;
    const ComputeOptions& compute_ = batch_.compute;
    const int parallel_ = batch_.compute.jobsAtOnce;
    const std::int32_t count_ = list_.count();
    ProgressDisplay* const progress_ = batch_.progress;

    MemoryBudget memory_{availableMemoryBytes()};
    // What each job's thread of its own reserves, taken from memory_ while
    // the thread lives.
    const std::uint64_t threadReserve_ = ownThreadBytes();
    const std::size_t heldWithinDescriptors_ = OutputSink::jobsWithinDescriptors();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> cancel_{false};
    std::deque<std::unique_ptr<HeldJob>> held_;  // started, not yet released, in list order
    std::string name_;                           // the next job's name, once read
    bool nameRead_ = false;
    std::unique_ptr<HeldJob> waiting_;           // the next job, read but not started
    std::int32_t next_ = 0;                      // the next job to start
    BatchOutcomes outcomes_;
    MissedOutputs missed_;  // --keep-going
    bool blocked_ = false;  // the next job waits for one before it to be released
    bool memoryWait_ = false;  // the next job waits for memory (guarded by mutex_)
};

// Jobs that have finished but wait for one before them to be released no
// longer count against `parallel`; at most this many times `parallel` are
// held at once, which bounds the temporary files and the console texts they
// hold.
constexpr std::size_t kHeldPerSlot = 4;

std::int64_t OverlappedBatch::running() const {
    return std::count_if(held_.begin(), held_.end(),
                         [](const auto& job) { return !job->finished; });
}

bool OverlappedBatch::roomForMore() const {
    return !blocked_ && !memoryWait_ && next_ < count_ && running() < parallel_ &&
           held_.size() < kHeldPerSlot * static_cast<std::size_t>(parallel_) &&
           held_.size() < heldWithinDescriptors_;
}

bool OverlappedBatch::writtenByHeld(const std::vector<FileIdentity>& files) const {
    return std::any_of(held_.begin(), held_.end(),
                       [&](const auto& job) { return anySameFile(files, job->writes); });
}

OverlappedBatch::Start OverlappedBatch::startWaiting() {
    HeldJob* const j = waiting_.get();
    if (j->job.read == JobStatus::done) {
        const JobTurn turn{next_ + 1, count_, false, &j->steps};
        // A thread reserves memory as soon as it starts (its stack, and the
        // allocator's arena at its first allocation), before its job could
        // wait for its share: so the job's share and the thread's are taken
        // here, together, before the thread is started.
        const std::uint64_t jobTakes = jobMemory(j->job, compute_);
        const std::uint64_t memory = jobTakes + threadReserve_;
        if (memory_.total() != 0 && memory > memory_.total()) {
            return Start::noThread;
        }
        if (!memory_.tryTake(memory)) {
            std::lock_guard<std::mutex> lock(mutex_);
            memoryWait_ = true;
            return Start::noMemoryYet;
        }
        j->memoryTaken = memory;
        try {
            j->thread = std::thread([this, j, turn, jobTakes] {
                JobStatus status = JobStatus::failed;
                {
                    // The job takes from what was taken for it, at once.
                    MemoryBudget taken(jobTakes);
                    JobEnvironment environment(compute_, j->console, j->diagnostics, j->outputs,
                                               taken, &cancel_);
                    status = runJob(batch_, j->job, environment, turn);
                }
                std::lock_guard<std::mutex> lock(mutex_);
                j->status = status;
                j->finished = true;
                changed_.notify_all();
            });
        } catch (const std::system_error&) {
            memory_.giveBack(memory);
            j->memoryTaken = 0;
            return Start::noThread;
        }
        j->started = true;
        if (progress_ != nullptr) {
            progress_->batchJobStarted(j->job.index, j->job.jobFile, jobCost(j->job),
                                       jobStepLimit(j->job));
        }
    } else {
        // Its message is held; at its turn it ends the batch.
        std::lock_guard<std::mutex> lock(mutex_);
        j->finished = true;
    }
    held_.push_back(std::move(waiting_));
    return Start::started;
}

void OverlappedBatch::holdNotRun(MissedOutputs::Miss miss) {
    PreparedJob job = waiting_ ? std::move(waiting_->job) : PreparedJob{};
    if (!waiting_) {
        job.index = next_;
        job.jobFile = name_;
    }
    waiting_.reset();
    // What it was to write is missed at once: a later job that reads it may
    // be looked at before this one settles.
    missed_.add(job);
    held_.push_back(std::make_unique<HeldJob>(std::move(job), std::move(miss), console_));
}

bool OverlappedBatch::reapable() const {
    return std::any_of(held_.begin(), held_.end(),
                       [](const auto& job) { return job->finished && job->thread.joinable(); });
}

void OverlappedBatch::reapFinished() {
    for (auto& job : held_) {
        if (job->finished && job->thread.joinable()) {
            job->thread.join();
            memory_.giveBack(job->memoryTaken);
            job->memoryTaken = 0;
            memoryWait_ = false;
            if (progress_ != nullptr) {
                progress_->batchJobSteps(job->job.index, job->steps.load());
                progress_->batchJobFinished(job->job.index, job->status == JobStatus::done);
            }
        }
    }
}

void OverlappedBatch::drawProgress() {
    if (progress_ == nullptr) {
        return;
    }
    for (const auto& job : held_) {
        if (job->started && job->thread.joinable()) {
            progress_->batchJobSteps(job->job.index, job->steps.load(std::memory_order_relaxed));
        }
    }
    progress_->drawBatch();
}

void OverlappedBatch::clearProgress() {
    if (progress_ != nullptr) {
        progress_->clear();
    }
}

void OverlappedBatch::endedWell(const PreparedJob& job) {
    ++outcomes_.ok;
    missed_.remove(job);
    if (progress_ != nullptr) {
        progress_->batchJobSettled(job.index, BatchProgressMeter::End::done);
    }
    writeProgress(console_.out, batch_, outcomes_.ok, job.index + 1 == count_);
}

void OverlappedBatch::failed(const PreparedJob& job) {
    ++outcomes_.failed;
    if (progress_ != nullptr) {
        progress_->batchJobSettled(job.index, BatchProgressMeter::End::failed);
    }
    if (batch_.keepGoing) {
        repeatFailure(console_);
        writeKeepGoingFailure(console_.err, job.jobFile);
        missed_.add(job);
    }
}

void OverlappedBatch::notRun(const PreparedJob& job, const MissedOutputs::Miss& miss) {
    ++outcomes_.notRun;
    if (progress_ != nullptr) {
        progress_->batchJobSettled(job.index, BatchProgressMeter::End::notRun);
    }
    reportNotRun(console_.err, job.jobFile, miss);
    TextWriter reason = TextWriter::memory(Encoding::utf8);
    writeNotRunReason(reason, miss);
    tellSettled(batch_, {&job, JobStatus::failed, {}, reason.contents()},
                console_.out.encoding());
}

JobStatus OverlappedBatch::runAlone(HeldJob& job) {
    clearProgress();
    // What reading its settings said comes first, as it would have; the
    // rest goes on through memory when it is to be told as the job settles.
    TextWriter& out = batch_.tellsSettled() ? job.console : console_.out;
    if (!batch_.tellsSettled()) {
        console_.out.writeText(job.console.contents());
    }
    console_.err.writeText(job.diagnostics.contents());
    const auto settled = [&](JobStatus status) {
        if (batch_.tellsSettled()) {
            console_.out.writeText(job.console.contents());
            console_.out.flush();
            tellSettled(batch_, {&job.job, status, job.console.contents(), {}},
                        console_.out.encoding());
        }
    };
    if (job.job.read == JobStatus::failed) {
        settled(JobStatus::failed);
        return JobStatus::failed;
    }
    if (progress_ != nullptr) {
        progress_->batchJobStarted(job.job.index, job.job.jobFile, jobCost(job.job),
                                   jobStepLimit(job.job));
    }
    job.started = true;
    OutputSink disk = OutputSink::inTurn();
    JobStatus status = JobStatus::failed;
    {
        JobEnvironment environment(compute_, out, console_.err, disk, memory_);
        status = runJob(batch_, job.job, environment, {next_ + 1, count_, true, nullptr});
    }
    if (settleFiles(status, disk, out) == JobStatus::failed) {
        if (stopRequested()) {
            if (batch_.tellsSettled()) {
                console_.out.writeText(job.console.contents());
            }
        } else {
            settled(JobStatus::failed);
        }
        return JobStatus::failed;
    }
    if (batch_.tellsSettled()) {
        console_.out.writeText(job.console.contents());
        console_.out.flush();
    }
    const JobStatus finished = finishJob(batch_, job.job);
    tellSettled(batch_, {&job.job, finished, job.console.contents(), {}},
                console_.out.encoding());
    return finished;
}

bool OverlappedBatch::startJobs() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!roomForMore()) {
                return true;
            }
        }
        if (!waiting_) {
            if (!nameRead_) {
                name_ = list_.next();
                nameRead_ = true;
                // A list file that kept its reader waiting (a FIFO) ends
                // where a stop came; the batch then stops.
                if (stopRequested()) {
                    return true;
                }
            }
            // A job file that a job before writes is read only once that job
            // is released.
            if (writtenByHeld({identifyFile(name_)})) {
                blocked_ = true;
                return true;
            }
            // One that a job that failed was to write is not read at all.
            if (MissedOutputs::Miss miss = missed_.find({name_})) {
                holdNotRun(std::move(miss));
                ++next_;
                nameRead_ = false;
                continue;
            }
            waiting_ = std::make_unique<HeldJob>(name_, next_, console_, batch_);
        }
        // A job waits for every job before it that writes a file it names,
        // read or written: until then that file may change, and what the
        // job reads, whether it may write where it writes, and which files
        // are one are told only at its turn.
        waiting_->identify();
        if (writtenByHeld(waiting_->reads) || writtenByHeld(waiting_->writes)) {
            blocked_ = true;
            return true;
        }
        // Every job before it that writes what it reads has settled: a file
        // that one of them that failed was to write keeps it from running.
        if (MissedOutputs::Miss miss = missed_.find(waiting_->job.files.reads)) {
            holdNotRun(std::move(miss));
            ++next_;
            nameRead_ = false;
            continue;
        }
        refuseSelfDestruction(waiting_->job, list_.file(), waiting_->console);
        // A job that must run alone, or one for which no thread can be had,
        // runs straight to disk once every job before it is released; one
        // that waits for memory starts when a job has given some back.
        const Start start = waiting_->mustRunAlone() ? Start::noThread : startWaiting();
        if (start == Start::noMemoryYet) {
            if (!held_.empty()) {
                return true;
            }
            // No job runs that could give memory back: in its turn, it
            // has all there is.
            std::lock_guard<std::mutex> lock(mutex_);
            memoryWait_ = false;
        }
        if (start != Start::started) {
            if (!held_.empty()) {
                blocked_ = true;
                return true;
            }
            if (runAlone(*waiting_) == JobStatus::failed) {
                if (stopRequested() || !batch_.keepGoing) {
                    return false;
                }
                failed(waiting_->job);
            } else {
                endedWell(waiting_->job);
            }
            waiting_.reset();
        }
        ++next_;
        nameRead_ = false;
    }
}

bool OverlappedBatch::settleFirst() {
    HeldJob& first = *held_.front();
    clearProgress();
    if (first.notRun) {
        notRun(first.job, first.notRun);
        held_.pop_front();
        return true;
    }
    std::string told;
    JobStatus status = release(first, console_, told);
    if (status == JobStatus::done) {
        status = finishJob(batch_, first.job);
    }
    tellSettled(batch_, {&first.job, status, told, {}}, console_.out.encoding());
    // Kept until it is counted, which under --keep-going takes what it was
    // to write from it.
    const std::unique_ptr<HeldJob> settled = std::move(held_.front());
    held_.pop_front();
    if (status == JobStatus::failed) {
        if (!batch_.keepGoing) {
            return false;
        }
        failed(settled->job);
        return true;
    }
    endedWell(settled->job);
    return true;
}

void OverlappedBatch::callOff() {
    cancel_.store(true);
    for (auto& job : held_) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}

int OverlappedBatch::stop() {
    // The job in its turn is the first held one, or the one run alone.
    const PreparedJob* stopped = !held_.empty() ? &held_.front()->job
                                 : waiting_      ? &waiting_->job
                                                 : nullptr;
    const bool inPlace = held_.empty() && waiting_ != nullptr;
    callOff();
    clearProgress();
    return reportStopped(console_.err, stopped, inPlace);
}

int OverlappedBatch::run() {
    if (progress_ != nullptr) {
        progress_->startBatch(count_, batch_.shard != nullptr ? costValue(batch_.shard->part.cost()) : -1.0);
    }
    writeBatchStart(console_.out);
    for (;;) {
        if (stopRequested()) {
            return stop();
        }
        const bool started = startJobs();
        // A stop that came while the jobs were being started (a list file
        // that kept its reader waiting for the next name) is a stop, even
        // with no job held or one failing: the batch did not run what the
        // list names.
        if (stopRequested()) {
            return stop();
        }
        if (!started) {
            callOff();
            return failBatch(console_);
        }
        if (held_.empty()) {
            break;
        }
        HeldJob& first = *held_.front();
        {
            // Until the first held job is done, start more jobs whenever a
            // running one finishes; look at the stop request now and then.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return first.finished || roomForMore() || reapable(); });
            reapFinished();
        }
        drawProgress();
        {
            // It may have finished since: its thread is joined before it
            // settles, or its end would end the program.
            std::lock_guard<std::mutex> lock(mutex_);
            reapFinished();
            if (!first.finished) {
                continue;
            }
        }
        if (stopRequested()) {
            return stop();
        }
        blocked_ = false;
        if (!settleFirst()) {
            callOff();
            return failBatch(console_);
        }
    }
    clearProgress();
    if (batch_.keepGoing) {
        writeKeepGoingTotals(console_.err, count_, outcomes_);
    }
    if (!outcomes_.allWell()) {
        return failBatch(console_);
    }
    writeCompletion(console_.out);
    return 0;
}

}  // namespace

int runOverlapped(Console& console, JobList& list, const BatchRun& batch) {
    return OverlappedBatch(console, list, batch).run();
}

}  // namespace tormil
