/*
 * Goes through a batch's job list in order and works out for each job whether it would run, warn,
 * fail or not be run, then writes the findings and totals on console.err and turns the outcomes
 * into an exit status. The jobs are judged as a chain: the files a job would write are entered in
 * writers_ once its verdict is known, and later jobs look up their job file and data files there.
 * A failure therefore spreads to the jobs that depend on it. List order is essential, since a
 * lookup must find only the writers that come earlier.
 */
#include "batch/batch_check.h"

#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "batch/batch_texts.h"
#include "batch/data_scan.h"
#include "batch/job_run.h"
#include "job/memory_budget.h"
#include "system/file_keys.h"
#include "text/texts.h"

namespace tormil {
namespace {

// The last job of the list so far that writes a file, and whether it would
// leave the file as it should (not when it would fail or not run).
struct Writer {
    // Index in the list, which is also the index into jobFiles_.
    std::int32_t job = 0;
    bool missed = false;
};

// While job i is being checked, writers_ holds entries of jobs before i only, and jobFiles_
// already holds the name of job i itself.
class BatchCheck {
  public:
    BatchCheck(Console& console, JobList& list, const BatchRun& batch,
               const BatchRecording& recording)
        : console_(console), list_(list), batch_(batch), recording_(recording) {}

    // For one call per object: it uses up the list through next() and leaves writers_ and
    // jobFiles_ filled.
    int run();

  private:
    // The files of a job that fails or is notRun are entered as missed. A skipped job, and one
    // whose job file an earlier job writes, count as runs.
    enum class Verdict { runs, warns, fails, notRun };

    // The file that name reaches, by its stable key.
    std::uint32_t fileOf(const std::string& name);
    const Writer* writerOf(std::uint32_t file) const;
    Verdict checkJob(std::int32_t index, const std::string& jobFile, TextWriter& notes,
                     TextWriter& messages, std::vector<std::string>& writes);
    void noteWritten(TextWriter& notes, const std::string& jobFile, const std::string& file,
                     const Writer& writer);
    void noteNotRun(TextWriter& notes, const std::string& jobFile, const std::string& file,
                    const Writer& writer);
    bool skippable(const PreparedJob& job);

    Console& console_;
    JobList& list_;
    const BatchRun& batch_;
    const BatchRecording& recording_;
    // Declared before scan_, which is built from it: members are initialised in the order of their
    // declaration.
    FileKeys keys_;
    DataScan scan_{keys_};
    // Taken once, so that every job is measured against the same figure.
    const std::uint64_t memoryTotal_ = availableMemoryBytes();
    std::unordered_map<std::uint32_t, Writer> writers_;
    std::vector<std::string> jobFiles_;  // of the jobs so far, for naming a writer
};

// Entries in writers_ and lookups both go through here, so that the two sides agree on the key.
std::uint32_t BatchCheck::fileOf(const std::string& name) {
    const std::uint32_t n = keys_.number(name);
    keys_.followLink(n);
    return keys_.file(n);
}

// Null when no earlier job would write the file. Only the last writer is kept, so a later job that
// would succeed in writing a file clears an earlier miss.
const Writer* BatchCheck::writerOf(std::uint32_t file) const {
    const auto at = writers_.find(file);
    return at == writers_.end() ? nullptr : &at->second;
}

void BatchCheck::noteWritten(TextWriter& notes, const std::string& jobFile,
                             const std::string& file, const Writer& writer) {
    notes.writeText(texts::checkHead);
    notes.writeName(jobFile);
    // checkJob passes the job file's own name as file when it is the job file that gets written,
    // which needs another wording.
    if (file == jobFile) {
        notes.writeText(texts::checkJobFileWrittenOpen);
        notes.writeName(jobFiles_[static_cast<std::size_t>(writer.job)]);
        notes.writeText(texts::checkJobFileWrittenClose);
    } else {
        notes.writeText(texts::checkWrittenOpen);
        notes.writeName(file);
        notes.writeText(texts::checkWrittenMiddle);
        notes.writeName(jobFiles_[static_cast<std::size_t>(writer.job)]);
        notes.writeText(texts::checkWrittenClose);
    }
    notes.endLine();
}

void BatchCheck::noteNotRun(TextWriter& notes, const std::string& jobFile,
                            const std::string& file, const Writer& writer) {
    notes.writeText(texts::checkHead);
    notes.writeName(jobFile);
    notes.writeText(texts::notRunSeparator);
    notes.writeText(texts::notRunReasonOpen);
    notes.writeName(jobFiles_[static_cast<std::size_t>(writer.job)]);
    notes.writeText(texts::notRunReasonMiddle);
    notes.writeName(file);
    notes.writeText(texts::checkNotRunClose);
    notes.endLine();
}

// With --resume: whether the run would skip the job, as the record shows it
// done and its files are unchanged now, and no earlier job of the list
// writes one of them (which would change it first).
bool BatchCheck::skippable(const PreparedJob& job) {
    if (recording_.resume == nullptr) {
        return false;
    }
    JobFiles files{job.recorded.reads, job.recorded.writes};
    // The extra writes count as well: a job is not skipped when an earlier one would write any of
    // them.
    files.writes.insert(files.writes.end(), job.extraWrites.begin(), job.extraWrites.end());
    for (const auto* names : {&files.reads, &files.writes}) {
        for (const std::string& name : *names) {
            if (writerOf(fileOf(name)) != nullptr) {
                return false;
            }
        }
    }
    return recording_.resume
        ->unchanged(recording_.position(job.index), job.jobFile, recording_.training,
                    recording_.directory, files)
        .has_value();
}

BatchCheck::Verdict BatchCheck::checkJob(std::int32_t index, const std::string& jobFile,
                                         TextWriter& notes, TextWriter& messages,
                                         std::vector<std::string>& writes) {
    if (const Writer* writer = writerOf(fileOf(jobFile))) {
        if (writer->missed) {
            noteNotRun(notes, jobFile, jobFile, *writer);
            return Verdict::notRun;
        }
        noteWritten(notes, jobFile, jobFile, *writer);
        // What the job file will hold is not known yet, so its settings are not read and writes
        // stays empty.
        return Verdict::runs;
    }
    PreparedJob job = prepareJob(batch_, jobFile, index, messages, messages);
    refuseSelfDestruction(job, list_.file(), messages);
    // Filled before the returns below, so that a job that fails or is not run still marks its
    // files as missed. If job 0 fails, job 1 that reads its output is notRun, and job 2 that reads
    // job 1's output is too.
    writes = job.files.writes;
    writes.insert(writes.end(), job.extraWrites.begin(), job.extraWrites.end());
    std::vector<std::uint32_t> passOver;
    for (std::size_t r = 1; r < job.files.reads.size(); ++r) {
        const std::string& name = job.files.reads[r];
        const std::uint32_t file = fileOf(name);
        if (const Writer* writer = writerOf(file)) {
            if (writer->missed) {
                noteNotRun(notes, jobFile, name, *writer);
                return Verdict::notRun;
            }
            noteWritten(notes, jobFile, name, *writer);
            // What the file holds now is not what the job would find at its turn, so the scan is
            // told to pass it over.
            passOver.push_back(file);
        }
    }
    // Tested after the reads, so a job that waits on a missed file counts as notRun even when it
    // could not be prepared.
    if (job.read == JobStatus::failed) {
        return Verdict::fails;
    }
    if (skippable(job)) {
        // A skipped job writes nothing: the jobs after it read its files as
        // they are now.
        writes.clear();
        notes.writeText(texts::checkHead);
        notes.writeName(jobFile);
        notes.writeText(texts::checkSkipped);
        notes.endLine();
        return Verdict::runs;
    }
    scan_.passOver(std::move(passOver));
    const JobStatus status = std::visit(
        [&](const auto& work) {
            return work.check(jobFile, batch_, scan_, memoryTotal_, messages);
        },
        job.work);
    if (status == JobStatus::failed) {
        return Verdict::fails;
    }
    // Only messages make a warning; notes about files written earlier do not, which is why the two
    // are kept apart.
    return messages.contents().empty() ? Verdict::runs : Verdict::warns;
}

int BatchCheck::run() {
    TextWriter& err = console_.err;
    BatchOutcomes outcomes;  // ok: would run; failed; notRun
    std::int32_t warned = 0;
    const std::int32_t count = list_.count();
    // Reserves at most 2^20 names, since the count is only a claim of the list: 5 reserves 5,
    // 2000000000 reserves 1048576. A negative count reserves none.
    jobFiles_.reserve(static_cast<std::size_t>(std::max(count, 0)) < (1u << 20)
                          ? static_cast<std::size_t>(std::max(count, 0))
                          : std::size_t{1} << 20);
    // What the job before said, while the list repeats its last name.
    std::string repeated;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string& jobFile = list_.next();
        jobFiles_.push_back(jobFile);
        // Held in memory because the text is compared with the previous job's before it is
        // printed.
        TextWriter notes = TextWriter::memory(err.encoding());
        TextWriter messages = TextWriter::memory(err.encoding());
        std::vector<std::string> writes;
        const Verdict verdict = checkJob(i, jobFile, notes, messages, writes);
        const bool missed = verdict == Verdict::fails || verdict == Verdict::notRun;
        for (const std::string& name : writes) {
            // Entered after checkJob, so that a job is never taken for its own earlier writer.
            writers_[fileOf(name)] = {i, missed};
        }
        std::string said = notes.contents() + messages.contents();
        if (verdict == Verdict::fails || verdict == Verdict::warns) {
            TextWriter close = TextWriter::memory(err.encoding());
            close.writeText(texts::checkHead);
            close.writeName(jobFile);
            close.writeText(verdict == Verdict::fails ? texts::checkFails : texts::checkWarns);
            close.endLine();
            said += close.contents();
        }
        // Once the list repeats its last name, a job that says what the one
        // before said has found the files as that one left them: so will
        // every later one, which are counted without being looked at (the
        // count may be near 2^31).
        const std::int32_t times = list_.repeating() && said == repeated ? count - i : 1;
        // With a count of 1000 and a match at i = 4, times is 996, which covers this job and all
        // later ones, and the text is not printed again.
        if (times == 1) {
            err.writeText(said);
        }
        switch (verdict) {
            // A job that warns is counted as runnable too: three jobs of which one warns give 3
            // runnable and 1 warned.
            case Verdict::warns: warned += times; [[fallthrough]];
            case Verdict::runs: outcomes.ok += times; break;
            case Verdict::fails: outcomes.failed += times; break;
            case Verdict::notRun: outcomes.notRun += times; break;
        }
        if (times > 1) {
            break;
        }
        // Stays empty until the list repeats, so a first repeat that says something is followed by
        // another look. That matters for a job that reads its own output: only its second run
        // finds an earlier writer.
        repeated = list_.repeating() ? std::move(said) : std::string();
    }
    err.writeText(texts::checkTotalsOpen);
    err.writeInt(count < 0 ? 0 : count);
    err.writeText(texts::checkTotalsRunnable);
    err.writeInt(outcomes.ok);
    err.writeText(texts::checkTotalsWarned);
    err.writeInt(warned);
    err.writeText(texts::checkTotalsFailing);
    err.writeInt(outcomes.failed);
    err.writeText(texts::checkTotalsNotRun);
    err.writeInt(outcomes.notRun);
    err.writeText(texts::checkTotalsClose);
    err.endLine();
    // warned is not part of outcomes and so has no say in the status.
    return outcomes.allWell() ? 0 : 1;
}

}  // namespace

int checkJobs(Console& console, JobList& list, const BatchRun& batch,
              const BatchRecording& recording) {
    // The checker lives for this one call, so each check starts with no writers known.
    return BatchCheck(console, list, batch, recording).run();
}

}  // namespace tormil
