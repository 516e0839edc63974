#include "batch/batch_record.h"

#include <chrono>
#include <utility>

#include "shard/shard_run.h"
#include "system/file_digest.h"
#include "text/cp932.h"
#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {
namespace {

// The failure message among a job's console texts, in UTF-8, without its
// "システムエラー：" and its line break.
std::string reasonOf(std::string_view text, Encoding encoding) {
    const std::string_view head =
        encoding == Encoding::utf8 ? texts::systemError.utf8 : texts::systemError.cp932;
    const std::size_t at = text.rfind(head);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view reason = text.substr(at + head.size());
    reason = reason.substr(0, reason.find('\n'));
    return encoding == Encoding::utf8 ? std::string(reason) : cp932ToUtf8(reason);
}

std::vector<RecordedFile> recordedFiles(const std::vector<std::string>& names, std::size_t from) {
    std::vector<RecordedFile> files;
    for (std::size_t i = from; i < names.size(); ++i) {
        int error = 0;
        files.push_back({digestFile(names[i], error), recordName(names[i])});
    }
    return files;
}

// The figures of a job that started: what it found out, or for a job that
// --resume skipped, those of the line it stands on, with the time the check
// took.
void writeFigures(RecordLine& line, const JobFacts& facts) {
    if (facts.skippedFor) {
        const RecordLine& done = *facts.skippedFor;
        line.samples = done.samples;
        line.steps = done.steps;
        line.stoppedAtCutoff = done.stoppedAtCutoff;
        line.firstError = done.firstError;
        line.lastError = done.lastError;
        line.minError = done.minError;
        line.minStep = done.minStep;
        if (done.samples) {
            line.seconds = facts.seconds;
        }
        return;
    }
    if (!facts.started) {
        return;
    }
    line.samples = facts.samples;
    if (facts.training) {
        const TrainingSummary& s = facts.summary;
        line.steps = s.steps;
        line.stoppedAtCutoff = s.stop == TrainingStop::cutoff;
        if (s.steps > 0) {
            line.firstError = s.firstError;
            line.lastError = s.lastError;
            line.minError = s.minError;
            line.minStep = s.minStep;
        }
    }
    line.seconds = facts.seconds;
}

// The job's outputs as the record lists them: its own, then the picture.
std::vector<std::string> outputsOf(const PreparedJob& job) {
    std::vector<std::string> outputs = job.recorded.writes;
    outputs.insert(outputs.end(), job.extraWrites.begin(), job.extraWrites.end());
    return outputs;
}

}  // namespace

std::int32_t BatchRecording::position(std::int32_t index) const {
    return shard != nullptr ? shard->position(index) : index + 1;
}

void recordSettled(BatchRecording& recording, const SettledJob& settled, Encoding console) {
    if (recording.record == nullptr) {
        return;
    }
    const PreparedJob& job = *settled.job;
    RecordLine line;
    line.position = recording.position(job.index);
    line.job = recordName(job.jobFile);
    line.training = recording.training;
    const bool skipped = job.facts.skippedFor.has_value();
    line.outcome = !settled.notRunReason.empty()       ? JobOutcome::notRun
                   : settled.status == JobStatus::failed ? JobOutcome::failed
                   : skipped                           ? JobOutcome::skipped
                                                       : JobOutcome::ok;
    if (line.outcome == JobOutcome::failed) {
        line.reason = reasonOf(settled.consoleText, console);
    } else if (line.outcome == JobOutcome::notRun) {
        line.reason = std::string(settled.notRunReason);
    }
    writeFigures(line, job.facts);
    if (job.read == JobStatus::done || job.facts.started) {
        line.directory = recordName(recording.directory);
        int error = 0;
        line.jobDigest = digestFile(job.jobFile, error);
        line.inputs = recordedFiles(job.recorded.reads, 1);
        line.outputs = recordedFiles(outputsOf(job), 0);
    }
    int error = 0;
    if (!recording.record->append(line, error) && recording.diagnostics != nullptr) {
        TextWriter& diagnostics = *recording.diagnostics;
        diagnostics.writeText(texts::warning);
        diagnostics.writeText(texts::recordLockedOpen);
        diagnostics.writeName(recording.recordFile);
        diagnostics.writeText(texts::notWritten);
        writeSystemReason(diagnostics, error);
        diagnostics.writeText(texts::reasonClose);
        diagnostics.flush();
        recording.diagnostics = nullptr;  // once
    }
}

bool skipIfDone(const BatchRecording& recording, PreparedJob& job) {
    const auto start = std::chrono::steady_clock::now();
    std::optional<RecordLine> line =
        recording.resume->unchanged(recording.position(job.index), job.jobFile,
                                    recording.training, recording.directory,
                                    {job.recorded.reads, outputsOf(job)});
    if (!line) {
        return false;
    }
    job.facts = JobFacts{};
    job.facts.skippedFor = std::move(line);
    job.facts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

void reportSkipped(TextWriter& diagnostics, const std::string& jobFile) {
    diagnostics.writeText(texts::recordSkipped);
    diagnostics.writeName(jobFile);
    diagnostics.writeText(texts::recordSkippedClose);
    diagnostics.endLine();
}

}  // namespace tormil
