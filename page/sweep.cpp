/*
 * Gathers the jobs of one or more record files into a Sweep. The record files are read first, in
 * order, and a later line for the same job replaces the earlier one. Worker threads then look for
 * each job's file, read its settings and, for a training job that ended, reduce its log to a
 * curve. Workers keep what they have to report in a Found entry per job; once they have joined,
 * the calling thread writes the warnings and collects the file names, so the output does not
 * depend on thread timing.
 */
#include "page/sweep.h"

#include "page/stored_names.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>
#include <utility>

#include "evaluation/evaluation_settings.h"
#include "plot/log_summary.h"
#include "system/file_open.h"
#include "system/path_name.h"
#include "text/number_format.h"
#include "text/system_reason.h"
#include "text/texts.h"
#include "training/training_settings.h"

namespace tormil {
namespace {

// Whether name opens for reading, and why not.
int openError(const std::string& name) {
    // The file is only opened and closed again; callers take a result of 0 to mean that it can be
    // read.
    int error = 0;
    if (std::FILE* file = openWithoutWaiting(name, OpenFor::reading, error)) {
        std::fclose(file);
    }
    return error;
}

// What a job could not show, written the same way for standard error and
// for the page.
struct Note {
    enum class Kind { none, jobFileMissing, settingsNotRead, logNotRead, logChanged };
    Kind kind = Kind::none;
    std::string name;  // the job file or the log, as the record or the job file spells it
    int error = 0;
    std::string detail[2];  // settingsNotRead: the settings reader's message, CP932 and UTF-8
    std::int64_t logLines = 0, recordSteps = 0;

    // Leaves out the word "warning", which gatherSweep() writes before it on the diagnostics only.
    // The text follows the writer's encoding, so one note serves both places.
    void write(TextWriter& out) const {
        switch (kind) {
            case Kind::none:
                return;
            case Kind::jobFileMissing:
                out.writeText(texts::pageJobFileOpen);
                out.writeName(name);
                out.writeText(texts::pageJobFileMissing);
                writeSystemReason(out, error);
                out.writeText(texts::listReasonClose);
                out.writeText(texts::pageRecordOnly);
                return;
            case Kind::settingsNotRead:
                // The reader's message is already encoded text, so the version that matches the
                // writer is picked instead of being converted.
                out.writeText(detail[out.encoding() == Encoding::utf8 ? 1 : 0]);
                out.writeText(texts::pageRecordOnly);
                return;
            case Kind::logNotRead:
                out.writeText(texts::pageLogOpen);
                out.writeName(name);
                out.writeText(texts::pageLogNotRead);
                writeSystemReason(out, error);
                out.writeText(texts::listReasonClose);
                out.writeText(texts::pageNoCurve);
                return;
            case Kind::logChanged:
                out.writeText(texts::pageLogOpen);
                out.writeName(name);
                out.writeText(texts::pageLogLines);
                out.writeInt(logLines);
                out.writeText(texts::pageLogRecordSteps);
                out.writeInt(recordSteps);
                out.writeText(texts::pageLogChanged);
                return;
        }
    }
};

// The settings reader's failure message, as a warning: without its
// "システムエラー：" and its line break.
std::string settingsMessage(const std::string& written, Encoding encoding) {
    const std::string_view prefix =
        encoding == Encoding::utf8 ? texts::systemError.utf8 : texts::systemError.cp932;
    std::string_view message = written;
    if (message.substr(0, prefix.size()) == prefix) {
        message.remove_prefix(prefix.size());
    }
    // Only the first line is kept. Without a line break, end is npos and substr() takes the whole
    // message.
    const std::size_t end = message.find('\n');
    return std::string(message.substr(0, end));
}

bool readSettings(const std::string& jobFile, bool training, SweepSettings& out,
                  std::string& logFile, Note& note) {
    // Runs the settings reader with writers in memory, so that its messages reach the note and not
    // the real diagnostics. The settings are copied only when the reader succeeds.
    const auto attempt = [&](Encoding encoding, std::string& message) {
        TextWriter console = TextWriter::memory(encoding);
        TextWriter ignored = TextWriter::memory(encoding);
        bool ok = false;
        if (training) {
            TrainingSettings s;
            ok = readTrainingSettings(jobFile, console, ignored, s) == JobStatus::done;
            if (ok) {
                out.dataCount = s.shape.dataCount;
                out.inputUnits = s.shape.inputUnits;
                out.hiddenUnits = s.shape.hiddenUnits;
                out.outputUnits = s.shape.outputUnits;
                out.maxIterations = s.maxIterations;
                out.cutoffError = s.cutoffError;
                out.temperature = s.temperature;
                out.stabilization1 = s.stabilization1;
                out.stabilization2 = s.stabilization2;
                out.learningRate1 = s.learningRate1;
                out.learningRate2 = s.learningRate2;
                // Only a training job names a log here; for an evaluation job logFile stays as the
                // caller passed it.
                logFile = s.statusFile;
            }
        } else {
            EvaluationSettings s;
            ok = readEvaluationSettings(jobFile, console, ignored, s) == JobStatus::done;
            if (ok) {
                out.dataCount = s.shape.dataCount;
                out.inputUnits = s.shape.inputUnits;
                out.hiddenUnits = s.shape.hiddenUnits;
                out.outputUnits = s.shape.outputUnits;
                out.temperature = s.temperature;
            }
        }
        message = settingsMessage(console.contents(), encoding);
        return ok;
    };
    if (attempt(Encoding::utf8, note.detail[1])) {
        out.read = true;
        return true;
    }
    // The file is read a second time just to get the same failure worded in CP932, for diagnostics
    // in that encoding.
    attempt(Encoding::cp932, note.detail[0]);
    note.kind = Note::Kind::settingsNotRead;
    note.name = jobFile;
    return false;
}

// What one job's gathering found, beside the job itself.
struct Found {
    Note note;
    std::vector<std::string> filesRead;
};

// Fills in one job's settings and curve, stopping at the first thing it can't read and leaving a
// note of it in found. It writes only to job and found and reads the rest, which lets several
// workers run it at once on different jobs.
void gatherJob(SweepJob& job, const std::string& recordFile, const StoredNames& stored,
               Found& found) {
    const RecordLine& line = job.record;
    std::vector<std::string> directories;
    if (!line.directory.empty()) {
        directories.push_back(line.directory);
    }
    const std::string besideRecord = splitPathName(recordFile).directory;
    // The record's own directory is the second place to look, unless it repeats the first. The
    // empty() test covers a line without a directory in a record file whose path has none either:
    // the two are equal, and without the test no place would be tried at all.
    if (directories.empty() || besideRecord != line.directory) {
        directories.push_back(besideRecord);
    }
    std::string jobFile;
    std::string directory;
    int firstError = 0;
    for (const std::string& d : directories) {
        // Every spelling is tried in one directory before the next directory is looked at, so the
        // directory that the record names wins.
        for (const std::string& name : stored.of(line.job)) {
            const std::string candidate = joinName(d, name);
            const int error = openError(candidate);
            if (error == 0) {
                jobFile = candidate;
                directory = d;
                break;
            }
            // Only the first failure is kept, so the note gives the reason for the first directory
            // and the name as shown, not for a later guess.
            if (firstError == 0) {
                firstError = error;
            }
        }
        if (!jobFile.empty()) {
            break;
        }
    }
    if (jobFile.empty()) {
        found.note.kind = Note::Kind::jobFileMissing;
        found.note.name = line.job;
        found.note.error = firstError;
        return;
    }
    // Listed before the settings are read, so a job file whose settings turn out to be unusable
    // still counts as read.
    found.filesRead.push_back(jobFile);
    std::string logName;
    if (!readSettings(jobFile, line.training, job.settings, logName, found.note)) {
        return;
    }
    // For a job with another outcome the settings are kept, but its log is not opened and it gets
    // no curve.
    const bool ended = line.outcome == JobOutcome::ok || line.outcome == JobOutcome::skipped;
    if (!line.training || !ended) {
        return;
    }
    // A relative log name is taken from the directory where the job file was found, which need not
    // be the one in the record. The name comes from the job file itself, so no other spellings are
    // tried.
    const std::string logFile = joinName(directory, logName);
    // On the heap: a summary is some 80 kB, more than a small thread's
    // stack may spare.
    const auto summary = std::make_unique<LogSummary>();
    CurveFailure failure;
    if (!summariseLog(logFile, *summary, failure)) {
        found.note.kind = Note::Kind::logNotRead;
        found.note.name = logName;
        found.note.error = failure.error;
        return;
    }
    found.filesRead.push_back(logFile);
    job.curve = pageCurve(*summary);
    job.hasCurve = true;
    // A different line count does not drop the curve; it only adds a note. If the record says 500
    // steps and the log now has 800 lines, the curve of the 800 is shown with both numbers beside
    // it.
    if (line.steps && *line.steps != summary->lines) {
        found.note.kind = Note::Kind::logChanged;
        found.note.name = logName;
        found.note.logLines = summary->lines;
        found.note.recordSteps = *line.steps;
    }
}

void warnSkippedLine(TextWriter& diagnostics, const std::string& recordFile,
                     const RecordProblem& problem) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeText(texts::recordFileOpen);
    diagnostics.writeName(recordFile);
    diagnostics.writeText(texts::recordLineOpen);
    diagnostics.writeInt(problem.lineNumber);
    diagnostics.writeText(texts::recordLineSkipped);
    // An empty field name means that the line had the wrong number of fields, so there is no value
    // to quote.
    if (problem.field.empty()) {
        diagnostics.writeText(texts::recordFieldCount);
    } else {
        diagnostics.writeText(texts::recordFieldOpen);
        diagnostics.writeText(problem.field);
        diagnostics.writeText(texts::recordFieldValue);
        // The value is cut to 40 bytes, so that a damaged line can't flood the warning.
        diagnostics.writeName(problem.value.substr(0, 40));
        diagnostics.writeText(texts::recordFieldClose);
    }
}

void reportRecordRefused(TextWriter& diagnostics, const std::string& recordFile, int error) {
    diagnostics.writeText(texts::systemError);
    diagnostics.writeText(texts::recordFileOpen);
    diagnostics.writeName(recordFile);
    // This code is no system error number, so it gets a text of its own instead of a system
    // reason.
    if (error == kRecordWithoutHeader) {
        diagnostics.writeText(texts::recordNoHeader);
    } else {
        diagnostics.writeText(texts::recordNotOpened);
        writeSystemReason(diagnostics, error);
        diagnostics.writeText(texts::reasonClose);
    }
    diagnostics.flush();
}

}  // namespace

bool gatherSweep(const std::vector<std::string>& recordFiles, int threads,
                 TextWriter& diagnostics, Sweep& sweep) {
    sweep = Sweep{};
    // The same job: the same file, mode and position, in the same directory
    // or in one the line does not name (a job that never started names
    // none).
    using Key = std::tuple<bool, std::string, std::int64_t>;
    // Each key maps to the indices in sweep.jobs of the jobs that share it, more than one when
    // they ran in different directories. Indices stay valid while the vector grows, as pointers
    // would not.
    std::map<Key, std::vector<std::size_t>> seen;
    for (const std::string& name : recordFiles) {
        RecordFile record;
        if (const int error = readRecordFile(name, record); error != 0) {
            reportRecordRefused(diagnostics, name, error);
            // One refused record file ends the whole gathering before a worker starts; sweep then
            // holds just the lines of the files before it.
            return false;
        }
        const std::size_t index = sweep.recordFiles.size();
        sweep.recordFiles.push_back(name);
        sweep.filesRead.push_back(name);
        for (const RecordProblem& problem : record.problems) {
            warnSkippedLine(diagnostics, name, problem);
        }
        for (RecordLine& line : record.lines) {
            std::vector<std::size_t>& same = seen[Key{line.training, line.job, line.position}];
            // The first compatible job is taken. With jobs from directories a and b already
            // listed, a line that names no directory matches the one from a.
            const auto earlier = std::find_if(same.begin(), same.end(), [&](std::size_t i) {
                const std::string& d = sweep.jobs[i].record.directory;
                return d == line.directory || d.empty() || line.directory.empty();
            });
            SweepJob job;
            // The line is moved from only now, after the key and the directory comparison have
            // used its strings.
            job.record = std::move(line);
            job.recordFile = index;
            if (earlier == same.end()) {
                same.push_back(sweep.jobs.size());
                sweep.jobs.push_back(std::move(job));
            } else {
                // The later line takes over the earlier one's slot, so the job keeps its place in
                // the order and the index in seen still holds.
                sweep.jobs[*earlier] = std::move(job);
                ++sweep.superseded;
            }
        }
    }
    diagnostics.flush();

    // Built once and shared, since filling its table takes thousands of conversions.
    const StoredNames stored;
    // Sized before the threads start, so no element moves while workers write to their own.
    std::vector<Found> found(sweep.jobs.size());
    // hardware_concurrency() may return 0 when the number is unknown; max() then makes it 1.
    std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                      : std::max(1u, std::thread::hardware_concurrency());
    // No more workers than jobs, and at least one when there are no jobs. With 8 threads and 3
    // jobs, 3 workers run.
    workers = std::min(workers, std::max<std::size_t>(sweep.jobs.size(), 1));
    // Each job is taken by one worker, which writes only that job's entries.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Relaxed order is enough, because the counter only hands out distinct indices; the
        // results become visible to the calling thread through join().
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < sweep.jobs.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            gatherJob(sweep.jobs[i], sweep.recordFiles[sweep.jobs[i].recordFile], stored,
                      found[i]);
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is itself a worker, through the work() call after
    // the loop.
    for (std::size_t t = 1; t < workers; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }

    // In job order, whichever worker found them.
    for (std::size_t i = 0; i < sweep.jobs.size(); ++i) {
        const Note& note = found[i].note;
        if (note.kind != Note::Kind::none) {
            diagnostics.writeText(texts::warning);
            note.write(diagnostics);
            // The note is written a second time, in UTF-8 for the page, whatever encoding the
            // diagnostics use. Its closing line breaks are cut off there.
            TextWriter page = TextWriter::memory(Encoding::utf8);
            note.write(page);
            std::string text = page.contents();
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            sweep.jobs[i].note = std::move(text);
        }
        // These names follow the record files already in the list, grouped by job: the job file
        // first, then its log if that was read.
        for (std::string& file : found[i].filesRead) {
            sweep.filesRead.push_back(std::move(file));
        }
    }
    diagnostics.flush();
    return true;
}

}  // namespace tormil
