#pragma once

// Where a batch meets its record (--summary, --resume): a line for each job
// as it settles, and, for --resume, a job whose recorded files are all
// unchanged skipped instead of run.

#include <cstdint>
#include <string>

#include "batch/prepared_job.h"
#include "batch/job_resume.h"
#include "record/record_writer.h"

namespace tormil {

struct ShardRun;

struct BatchRecording {
    RecordWriter* record = nullptr;      // null: no record is kept
    std::string recordFile;
    const ResumeRecord* resume = nullptr;  // null: every job runs
    const ShardRun* shard = nullptr;     // positions are the shard's in the list
    bool training = true;
    std::string directory;  // the working directory, absolute
    TextWriter* diagnostics = nullptr;  // where a line that cannot be written is reported

    // The job's place in the list file, from 1, for its index in the batch.
    std::int32_t position(std::int32_t index) const;
};

// Appends the settled job's line. A line that cannot be written is
// reported on diagnostics as a warning ("警告：記録ファイル「FILE」に書き込めません
// でした（REASON）。"), once; the batch goes on.
void recordSettled(BatchRecording& recording, const SettledJob& settled, Encoding console);

// For --resume: when the record says the job is done and its files are
// unchanged, makes it skipped (its facts say which line it stands on, and
// how long the check took) and returns true; otherwise the job runs. Called
// when the job starts, after every job before it that writes its files has
// ended.
bool skipIfDone(const BatchRecording& recording, PreparedJob& job);

// Where a skipped job's summary would come: "スキップ：JOB　前回の実行で完了して
// います（ファイルに変更なし）" (it draws no picture either).
void reportSkipped(TextWriter& diagnostics, const std::string& jobFile);

}  // namespace tormil
