#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/job_files.h"
#include "job/job_list.h"
#include "shard/plan_file.h"
#include "shard/shard_plan.h"
#include "text/console.h"

namespace tormil {

// --shard K/N: shard K's part of the plan that --split N wrote, and what
// runs it.
struct ShardRun {
    std::int32_t shard = 0;
    std::int32_t shards = 0;
    JobNames jobs;  // the shard's list, by JobList's rule
    ShardPart part;

    // The list position (from 1) of the shard's job run `index` (from 0).
    std::int32_t position(std::int32_t index) const;
};

// Reads the list file and the plan file, checks that the plan was made by
// --split N for the list's bytes as they are now and for this mode, and
// looks up the files of the shard's jobs in the plan. Reads only the shard's
// own job files. Otherwise returns none with status set: 1 after the
// failure line of a list file that cannot be used; 2 after one line on
// console.err that names the plan file, says what is wrong with it and to
// run --split N again, when there is no plan, or one for another list, mode
// or number of shards.
std::optional<ShardRun> openShard(Console& console, BatchKind kind, const std::string& listFile,
                                  std::int32_t shard, std::int32_t shards, int& status);

// The shard's one line on console.err: "分割 K/N：ジョブ J 個、見積り C".
void reportShard(Console& console, const ShardRun& run);

// Refuses a job of the shard whose files the plan would have joined to a
// job of another shard, just before it starts: "システムエラー：JOBの「FILE」は
// 分割 S のジョブも使うファイルで…" on console, and the job fails. Such a job
// is one that could not be read when the plan was made and has been mended
// since, or whose job file has been changed.
JobStatus checkAgainstPlan(ShardRun& shard, const std::string& jobFile, const JobFiles& files,
                           TextWriter& console);

}  // namespace tormil
