#include "page/sweep.h"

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
#include "text/cp932.h"
#include "text/number_format.h"
#include "text/system_reason.h"
#include "text/texts.h"
#include "training/training_settings.h"

namespace tormil {
namespace {

bool absoluteName(const std::string& name) {
#ifdef _WIN32
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() > 1 && name[1] == ':');
#else
    return !name.empty() && name[0] == '/';
#endif
}

std::string joinName(const std::string& directory, const std::string& name) {
    if (absoluteName(name) || directory.empty() || directory == ".") {
        return name;
    }
    const char last = directory.back();
    return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A name as the console shows it, with its \xHH escapes undone.
std::string unescaped(const std::string& shown) {
    std::string name;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' &&
            hexDigit(shown[i + 2]) >= 0 && hexDigit(shown[i + 3]) >= 0) {
            name += static_cast<char>(hexDigit(shown[i + 2]) * 16 + hexDigit(shown[i + 3]));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

// UTF-8 back to the CP932 bytes that a Windows machine stores, for names
// that the record shows converted. Where several CP932 codes give one
// character (the NEC and IBM duplicates), the lowest is taken.
class Cp932Encoder {
  public:
    Cp932Encoder() {
        const auto add = [&](std::string bytes) {
            const std::string utf8 = cp932ToUtf8(bytes);
            if (utf8 != "\xef\xbf\xbd" && utf8.size() > 1) {
                codes_.emplace(utf8, std::move(bytes));
            }
        };
        for (int b = 0x80; b <= 0xFF; ++b) {
            add(std::string(1, static_cast<char>(b)));
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead > 0x9F && lead < 0xE0) {
                continue;
            }
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
            }
        }
    }

    // False when some character has no CP932 code.
    bool encode(std::string_view utf8, std::string& out) const {
        out.clear();
        while (!utf8.empty()) {
            if (static_cast<unsigned char>(utf8[0]) < 0x80) {
                out += utf8[0];
                utf8.remove_prefix(1);
                continue;
            }
            const std::size_t length = utf8SequenceLength(utf8);
            if (length == 0) {
                return false;
            }
            const auto code = codes_.find(std::string(utf8.substr(0, length)));
            if (code == codes_.end()) {
                return false;
            }
            out += code->second;
            utf8.remove_prefix(length);
        }
        return true;
    }

  private:
    std::map<std::string, std::string> codes_;  // emplace keeps the first, the lowest code
};

// The spellings under which a name that the record shows may be stored.
std::vector<std::string> storedNames(const std::string& shown, const Cp932Encoder& cp932) {
    std::vector<std::string> names = {shown};
    const auto add = [&](std::string name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    };
    const std::string bytes = unescaped(shown);
    add(bytes);
    std::string encoded;
    if (cp932.encode(bytes, encoded)) {
        add(encoded);
    }
    return names;
}

// Whether name opens for reading, and why not.
int openError(const std::string& name) {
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
    const std::size_t end = message.find('\n');
    return std::string(message.substr(0, end));
}

bool readSettings(const std::string& jobFile, bool training, SweepSettings& out,
                  std::string& logFile, Note& note) {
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

void gatherJob(SweepJob& job, const std::string& recordFile, const Cp932Encoder& cp932,
               Found& found) {
    const RecordLine& line = job.record;
    std::vector<std::string> directories;
    if (!line.directory.empty()) {
        directories.push_back(line.directory);
    }
    const std::string besideRecord = splitPathName(recordFile).directory;
    if (directories.empty() || besideRecord != line.directory) {
        directories.push_back(besideRecord);
    }
    std::string jobFile;
    std::string directory;
    int firstError = 0;
    for (const std::string& d : directories) {
        for (const std::string& name : storedNames(line.job, cp932)) {
            const std::string candidate = joinName(d, name);
            const int error = openError(candidate);
            if (error == 0) {
                jobFile = candidate;
                directory = d;
                break;
            }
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
    found.filesRead.push_back(jobFile);
    std::string logName;
    if (!readSettings(jobFile, line.training, job.settings, logName, found.note)) {
        return;
    }
    const bool ended = line.outcome == JobOutcome::ok || line.outcome == JobOutcome::skipped;
    if (!line.training || !ended) {
        return;
    }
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
    if (problem.field.empty()) {
        diagnostics.writeText(texts::recordFieldCount);
    } else {
        diagnostics.writeText(texts::recordFieldOpen);
        diagnostics.writeText(problem.field);
        diagnostics.writeText(texts::recordFieldValue);
        diagnostics.writeName(problem.value.substr(0, 40));
        diagnostics.writeText(texts::recordFieldClose);
    }
}

void reportRecordRefused(TextWriter& diagnostics, const std::string& recordFile, int error) {
    diagnostics.writeText(texts::systemError);
    diagnostics.writeText(texts::recordFileOpen);
    diagnostics.writeName(recordFile);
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
    std::map<Key, std::vector<std::size_t>> seen;
    for (const std::string& name : recordFiles) {
        RecordFile record;
        if (const int error = readRecordFile(name, record); error != 0) {
            reportRecordRefused(diagnostics, name, error);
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
            const auto earlier = std::find_if(same.begin(), same.end(), [&](std::size_t i) {
                const std::string& d = sweep.jobs[i].record.directory;
                return d == line.directory || d.empty() || line.directory.empty();
            });
            SweepJob job;
            job.record = std::move(line);
            job.recordFile = index;
            if (earlier == same.end()) {
                same.push_back(sweep.jobs.size());
                sweep.jobs.push_back(std::move(job));
            } else {
                sweep.jobs[*earlier] = std::move(job);
                ++sweep.superseded;
            }
        }
    }
    diagnostics.flush();

    const Cp932Encoder cp932;
    std::vector<Found> found(sweep.jobs.size());
    std::size_t workers = threads > 0 ? static_cast<std::size_t>(threads)
                                      : std::max(1u, std::thread::hardware_concurrency());
    workers = std::min(workers, std::max<std::size_t>(sweep.jobs.size(), 1));
    // Each job is taken by one worker, which writes only that job's entries.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < sweep.jobs.size();
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            gatherJob(sweep.jobs[i], sweep.recordFiles[sweep.jobs[i].recordFile], cp932,
                      found[i]);
        }
    };
    std::vector<std::thread> pool;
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
            TextWriter page = TextWriter::memory(Encoding::utf8);
            note.write(page);
            std::string text = page.contents();
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            sweep.jobs[i].note = std::move(text);
        }
        for (std::string& file : found[i].filesRead) {
            sweep.filesRead.push_back(std::move(file));
        }
    }
    diagnostics.flush();
    return true;
}

}  // namespace tormil
