#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/job_files.h"
#include "app/learning_curve.h"
#include "app/progress.h"
#include "core/output_files.h"
#include "core/random_generator.h"
#include "core/texts.h"
#include "core/worker_pool.h"
#include "evaluation/evaluation_job.h"
#include "training/training_job.h"
#include "training/training_network.h"

namespace tormil {
namespace {

// What one job of a batch writes to and learns from while it runs.
struct JobContext {
    TextWriter& console;
    TextWriter& diagnostics;
    OutputFiles* files;               // null: straight to disk
    const std::atomic<bool>* cancel;  // null: never called off
    std::int32_t job;                 // from 1
    std::int32_t jobs;
    bool alone;              // no other job runs meanwhile
    std::string statusFile;  // training: the log, once it exists
};

// One kind of job: the files it names, how it runs, and what follows it on
// the batch's own thread once its files are on disk.
struct JobKind {
    std::function<JobFiles(const std::string& jobFile)> files;
    std::function<JobStatus(const std::string& jobFile, JobContext& context)> run;
    std::function<void(const std::string& jobFile, const JobContext& context)> finished;
};

struct BatchTexts {
    const Text& progressMore;
    const Text& progressLast;
};

void writeProgress(TextWriter& out, std::int32_t completed, std::int32_t count,
                   const BatchTexts& texts) {
    out.writeInt(completed);
    out.writeText(completed < count ? texts.progressMore : texts.progressLast);
    out.endLine();
}

void writeCompletion(TextWriter& out) {
    out.writeText("\n\n");
    out.endLine();
    out.writeText(texts::allDone);
    out.endLine();
}

// One warning line for a learning curve that was not drawn: the log could
// not be read (or is no regular file), or the picture could not be written.
void warnCurveNotWritten(TextWriter& diagnostics, const std::string& statusFile,
                         const CurveFailure& failure) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeText(failure.file);
    if (failure.file == statusFile) {
        diagnostics.writeText(texts::fileNotOpened);
    } else {
        diagnostics.writeText(texts::notWritten);
        diagnostics.writeText(failure.reason);
        diagnostics.writeText(texts::reasonClose);
    }
    diagnostics.flush();
}

int fail(Console& console) {
    console.out.flush();
    console.err.flush();
    return 1;
}

// A job run ahead of its turn: its console texts and its files are held in
// memory until every job before it has ended well.
struct HeldJob {
    HeldJob(const std::string& name, JobFiles names, Console& console)
        : jobFile(name),
          files(std::move(names)),
          console(TextWriter::memory(console.out.encoding())),
          diagnostics(TextWriter::memory(console.err.encoding())),
          outputs(this->console, diagnostics) {}

    std::string jobFile;
    JobFiles files;
    TextWriter console;
    TextWriter diagnostics;
    OutputFiles outputs;
    std::string statusFile;
    JobStatus status = JobStatus::done;
    bool finished = false;  // guarded by the batch's mutex
    std::thread thread;
};

// Writes a held job's files in the order it created them, then its console
// and diagnostics texts, as if it had run in its turn. A file that cannot be
// created now ends the job where creating it would have ended it: the texts
// are cut at that point and the failure message follows.
JobStatus release(HeldJob& job, Console& console) {
    std::size_t consoleLength = job.console.contents().size();
    std::size_t diagnosticsLength = job.diagnostics.contents().size();
    JobStatus status = job.status;
    std::string failedName;
    std::string reason;
    for (const OutputFiles::File& file : job.outputs.files()) {
        TextWriter out = TextWriter::createFile(file.name);
        out.writeText(file.bytes);
        if (!out.close()) {
            consoleLength = file.consoleLength;
            diagnosticsLength = file.diagnosticsLength;
            failedName = file.name;
            reason = out.failureReason();
            status = JobStatus::failed;
            break;
        }
    }
    console.out.writeText(std::string_view(job.console.contents()).substr(0, consoleLength));
    console.err.writeText(
        std::string_view(job.diagnostics.contents()).substr(0, diagnosticsLength));
    if (!failedName.empty()) {
        reportNotWritten(console.out, failedName, reason);
    }
    console.out.flush();
    console.err.flush();
    return status;
}

// Runs the listed jobs in list order, up to `parallel` of them at once, with
// the console texts, files and exit status of running them one after the
// other:
// - a job starts ahead of its turn only when it reads no file that a job
//   before it that has not yet been released writes (its job file included);
// - its files and console texts are held back and released in list order,
//   each job's only after every job before it has ended well;
// - when a job fails, the jobs after it that had started are called off and
//   thrown away: nothing of theirs reaches the disk or the console;
// - a job that reads one of its own output files runs straight to disk, and
//   only when no other job is running.
int runBatch(Console& console, const std::string& listFile, const BatchTexts& batchTexts,
             const JobKind& kind, int parallel) {
    std::string name = "bigin";
    std::int32_t count = 0;
    std::int32_t completed = 0;
    TextReader list = TextReader::openFile(listFile);
    list.readInt(count);

    TextWriter& out = console.out;
    out.writeText(texts::batchStart);
    out.endLine();
    out.writeText(texts::batchWorking);
    out.endLine();

    if (parallel <= 1) {
        for (std::int32_t i = 0; i < count; ++i) {
            list.readName(name);
            JobContext context{console.out, console.err, nullptr, nullptr, i + 1, count, true, {}};
            if (kind.run(name, context) == JobStatus::failed) {
                return fail(console);
            }
            kind.finished(name, context);
            ++completed;
            writeProgress(out, completed, count, batchTexts);
        }
        writeCompletion(out);
        return 0;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> cancel{false};
    std::deque<std::unique_ptr<HeldJob>> held;  // started, not yet released, in list order
    std::int32_t next = 0;                      // the next job to start
    bool nameRead = false;                      // name holds job `next`'s name

    const auto callOff = [&] {
        cancel.store(true);
        for (auto& job : held) {
            job->thread.join();
        }
    };
    const auto writtenByHeld = [&](const std::vector<std::string>& keys) {
        return std::any_of(held.begin(), held.end(),
                           [&](const auto& job) { return anyOf(keys, job->files.writes); });
    };

    // Jobs that have finished but wait for one before them to be released
    // no longer count against `parallel`; at most this many times `parallel`
    // are held at once, which bounds the memory their files take.
    constexpr std::size_t kHeldPerSlot = 4;
    const auto running = [&] {  // with the mutex held
        return std::count_if(held.begin(), held.end(),
                             [](const auto& job) { return !job->finished; });
    };
    bool blocked = false;  // the next job waits for one before it to be released

    for (;;) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (blocked || next >= count || running() >= parallel ||
                    held.size() >= kHeldPerSlot * static_cast<std::size_t>(parallel)) {
                    break;
                }
            }
            if (!nameRead) {
                list.readName(name);
                nameRead = true;
            }
            // A job file that a job before writes is read only once that job is
            // released.
            if (writtenByHeld({fileKey(name)})) {
                blocked = true;
                break;
            }
            JobFiles files = kind.files(name);
            if (writtenByHeld(files.reads)) {
                blocked = true;
                break;
            }
            // A job that reads back what it writes, or one for which no
            // thread can be had, runs straight to disk once it is alone.
            std::unique_ptr<HeldJob> job;
            if (!files.readsItsOwnOutput()) {
                job = std::make_unique<HeldJob>(name, std::move(files), console);
                HeldJob* const j = job.get();
                const std::int32_t number = next + 1;
                try {
                    j->thread = std::thread([&, j, number] {
                        JobContext context{j->console, j->diagnostics, &j->outputs, &cancel,
                                           number,     count,          false,       {}};
                        const JobStatus status = kind.run(j->jobFile, context);
                        std::lock_guard<std::mutex> lock(mutex);
                        j->status = status;
                        j->statusFile = context.statusFile;
                        j->finished = true;
                        changed.notify_all();
                    });
                } catch (const std::system_error&) {
                    job.reset();
                }
            }
            if (job) {
                held.push_back(std::move(job));
            } else {
                if (!held.empty()) {
                    blocked = true;
                    break;
                }
                JobContext context{console.out, console.err, nullptr, nullptr,
                                   next + 1,    count,       true,    {}};
                if (kind.run(name, context) == JobStatus::failed) {
                    return fail(console);
                }
                kind.finished(name, context);
                ++completed;
                writeProgress(out, completed, count, batchTexts);
            }
            ++next;
            nameRead = false;
        }
        if (held.empty()) {
            break;
        }
        HeldJob& first = *held.front();
        {
            // Until the first held job is done, start more jobs whenever a
            // running one finishes.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] {
                return first.finished ||
                       (!blocked && next < count && running() < parallel &&
                        held.size() < kHeldPerSlot * static_cast<std::size_t>(parallel));
            });
            if (!first.finished) {
                continue;
            }
        }
        blocked = false;
        first.thread.join();
        if (release(first, console) == JobStatus::failed) {
            held.pop_front();
            callOff();
            return fail(console);
        }
        JobContext context{console.out,   console.err, nullptr, nullptr,
                           completed + 1, count,       false,   first.statusFile};
        kind.finished(first.jobFile, context);
        held.pop_front();
        ++completed;
        writeProgress(out, completed, count, batchTexts);
    }
    writeCompletion(out);
    return 0;
}

// Threads per job when several jobs share the processors.
ComputeOptions shareOfProcessors(const ComputeOptions& compute, int jobs) {
    ComputeOptions share = compute;
    if (jobs > 1) {
        const int threads = compute.threads > 0 ? compute.threads : processorCount();
        share.threads = std::max(1, threads / jobs);
    }
    return share;
}

}  // namespace

int runTrainingBatch(Console& console, const std::string& listFile) {
    BatchOptions options;
    options.listFile = listFile;
    return runTrainingBatch(console, options);
}

int runEvaluationBatch(Console& console, const std::string& listFile) {
    BatchOptions options;
    options.listFile = listFile;
    return runEvaluationBatch(console, options);
}

int runTrainingBatch(Console& console, const BatchOptions& options) {
    TerminalProgress progress(console.err, options.columns);
    const std::string listFile = options.listFile.empty() ? kTrainingList : options.listFile;
    const ComputeOptions compute = shareOfProcessors(options.compute, options.jobs);
    JobKind kind;
    kind.files = trainingJobFiles;
    kind.run = [&](const std::string& jobFile, JobContext& context) {
        // Every job seeds its own generator before it draws from it, so each
        // job may have one of its own.
        RandomGenerator generator;
        TrainingOptions training;
        training.compute = compute;
        training.files = context.files;
        training.cancel = context.cancel;
        training.onStart = [&context](const std::string& name, std::int32_t) {
            context.statusFile = name;
        };
        // The progress line shows one job at a time.
        const bool showProgress = options.progress && context.alone;
        if (showProgress) {
            progress.observe(training, context.job, context.jobs);
        }
        const JobStatus status =
            runTrainingJob(jobFile, generator, context.console, context.diagnostics, training);
        if (showProgress) {
            progress.clear();
        }
        return status;
    };
    kind.finished = [&](const std::string& jobFile, const JobContext& context) {
        if (!options.plot || context.statusFile.empty()) {
            return;
        }
        // The picture never replaces a file of the job's own, as it would
        // when the log's name with ".svg" is, say, the teacher input's.
        const std::string picture = learningCurveFileName(context.statusFile);
        const JobFiles files = trainingJobFiles(jobFile);
        if (anyOf({fileKey(picture)}, files.reads) || anyOf({fileKey(picture)}, files.writes)) {
            warnCurveNotWritten(console.err, context.statusFile,
                                CurveFailure{picture, std::strerror(EEXIST), false});
            return;
        }
        // The picture marks the job's cut-off, read again from its job file,
        // which stays as the job read it until the job has been released.
        TrainingNetwork settings;
        TextWriter quiet = TextWriter::memory();
        const double cutoff = settings.readSettings(jobFile, quiet) == JobStatus::done
                                  ? settings.cutoffError
                                  : 0.0;
        CurveFailure failure;
        if (!writeLearningCurve(context.statusFile, jobFile, cutoff, failure)) {
            warnCurveNotWritten(console.err, context.statusFile, failure);
        }
    };
    return runBatch(console, listFile, {texts::trainingProgressMore, texts::trainingProgressLast},
                    kind, options.jobs);
}

int runEvaluationBatch(Console& console, const BatchOptions& options) {
    const std::string listFile = options.listFile.empty() ? kEvaluationList : options.listFile;
    const ComputeOptions compute = shareOfProcessors(options.compute, options.jobs);
    JobKind kind;
    kind.files = evaluationJobFiles;
    kind.run = [&](const std::string& jobFile, JobContext& context) {
        return runEvaluationJob(jobFile, context.console, context.diagnostics, compute,
                                context.files);
    };
    kind.finished = [](const std::string&, const JobContext&) {};
    return runBatch(console, listFile,
                    {texts::evaluationProgressMore, texts::evaluationProgressLast}, kind,
                    options.jobs);
}

}  // namespace tormil
