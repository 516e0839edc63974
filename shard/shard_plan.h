#pragma once

// A batch dealt out into shards, for running them on different machines:
// the shards' files together are byte for byte those of one machine running
// the whole list, however the shards' runs overlap in time. The batch is
// planned once, by --split, which writes the plan down (shard/plan_file.h);
// every shard then runs its part of that plan and plans nothing itself.
//
// The rules:
//
// 1. Jobs. The list's jobs in order, as a batch reads them (job/job_list.h).
//    Where the list runs out of names before its count, the rest of the count
//    repeats the last name; those repeats count as one job run that many
//    times, so that a count near 2^31 costs no memory.
//
// 2. Files. A job reads its job file and the data files its settings name,
//    and writes the files they name for writing (trainingJobFiles with
//    TrainingFileSet::plan, evaluationJobFiles): a training job also writes
//    its learning curve's picture, the log's name with ".svg" appended,
//    whether or not --plot is given, so that the plan is the same with it
//    and without it. A job file
//    that cannot be read, or that some job of the batch writes (what it holds
//    when its turn comes cannot be known beforehand), names only itself.
//    Each job file is read once, however often it is listed.
//
// 3. Groups. Two jobs are joined when one of them writes a file that the
//    other reads or writes, whichever comes first in the list: a reader after
//    the writer needs its bytes, a reader before it must not see them, and
//    of two writers the later one's bytes must be the ones left. Joins chain:
//    a group is every job reached from one by joins. Files are told apart by
//    their stable keys (system/file_keys.h): the identity of the directory
//    their entry is in, symbolic links followed, and the entry's name as that
//    directory compares names, so that "./name" and "name", "sub/../name", a
//    symbolic link and its target, and on a file system that folds case
//    "R.txt" and "r.txt" are one file, and a key stays what it was while
//    other shards replace files.
//
// 4. Cost. A training job costs steps x samples x weights (a negative step
//    limit counts as 0), an evaluation job samples x weights (weightCount of
//    numeric/network.h); a job whose file names only itself (rule 2) costs 0,
//    a repeated job (rule 1) its cost times its repeats, a group the sum of
//    its jobs. Costs are exact unsigned 128-bit integers that saturate at
//    2^128 - 1, computed in 64-bit halves, so that every compiler gives the
//    same plan.
//
// 5. Dealing. Groups go out one by one, the largest cost first and equal
//    costs in list order (of each group's first job), each to the shard with
//    the least cost so far; among shards of equal cost to the one with the
//    fewest jobs, and then to the lowest number. A shard runs its groups'
//    jobs in list order.
//
// A shard list is a list file of its own: the shard's job count, then its
// jobs' names, one a line; where the jobs of rule 1's repeats are the
// shard's last, their name is written once and the count repeats it, as in
// the list it came from.

#include <compare>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evaluation/evaluation_settings.h"
#include "job/job_files.h"
#include "job/job_list.h"
#include "system/file_keys.h"
#include "text/console.h"
#include "training/training_settings.h"

namespace tormil {

enum class BatchKind { training, evaluation };

// An estimated cost, in multiply-adds: an unsigned 128-bit integer.
struct Cost {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    auto operator<=>(const Cost&) const = default;
};
inline constexpr Cost kMaxCost{~std::uint64_t{0}, ~std::uint64_t{0}};
// a + b and a x b, or kMaxCost when the result does not fit.
Cost addCosts(Cost a, Cost b);
Cost multiplyCost(Cost a, std::uint64_t b);
// The decimal digits.
std::string costText(Cost c);
// The nearest double (rounded once per half, so the same everywhere).
double costValue(Cost c);

Cost trainingCost(const TrainingSettings& settings);
Cost evaluationCost(const EvaluationSettings& settings);

// The files one job uses, each file given by a number: equal numbers, one
// file.
struct FileUse {
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
};

// The group of every job under rule 3, the jobs given in list order. Groups
// are numbered from 0 in the order of their first jobs.
std::vector<std::size_t> joinJobs(const std::vector<FileUse>& jobs);
// The same, the jobs' uses held elsewhere.
std::vector<std::size_t> joinJobs(const std::vector<const FileUse*>& jobs);

// What a group weighs: its cost and its number of job runs.
struct GroupLoad {
    Cost cost;
    std::int64_t jobs = 0;
};

// The shard of every group under rule 5, the groups given in the order of
// their first jobs. Only shards below the number of groups ever get one, so
// the work does not grow with shards.
std::vector<std::int32_t> dealGroups(const std::vector<GroupLoad>& groups, std::int32_t shards);

// One job of a shard: its place in the list (from 1) and how many runs it
// stands for (more than 1 only for the list's repeated tail).
struct PlannedRun {
    std::int32_t position = 0;
    std::int32_t runs = 1;
};

// One shard's share of the batch.
struct ShardShare {
    JobNames jobs;                   // its list, by JobList's rule
    std::vector<PlannedRun> runs;    // its jobs, in list order
    Cost cost;
    // The files its jobs read and write, as numbers of the plan's keys
    // (FileKeys::file), each once, in increasing order.
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
};

struct ShardPlan {
    std::int32_t shards = 0;
    std::int32_t jobs = 0;     // runs in the whole list
    std::int32_t entries = 0;  // the list's jobs, its repeated tail counted once
    std::size_t groups = 0;
    std::vector<ShardShare> shares;  // shard K's, for K below the number of
                                     // groups; the others are empty
    // Names of the batch that reach one file through a hard link, a file
    // that some job writes: writing it replaces it with a new file, which
    // parts the two names, so that no plan can hold them together for every
    // run of the shards. Empty when there is none.
    std::string hardLinked;
    std::string hardLinkedTo;
    // Every file the batch names, and the list file, by stable key.
    std::unique_ptr<FileKeys> keys = std::make_unique<FileKeys>();

    ShardShare share(std::int32_t shard) const;
};

// Reads the list (from its bytes, listBytes, as read from listFile) and the
// job files, in the current directory as the batch would, and deals the
// batch into shards (at least 1). Messages of job files that cannot be
// read are dropped: the shard that runs such a job gives them.
ShardPlan planShards(BatchKind kind, const std::string& listFile, const std::string& listBytes,
                     std::int32_t shards);

// The list of shard K of N, beside the list file: "<stem>.shard-KK-of-NN<ext>",
// both numbers padded with zeros to the digits of N ("repeat.txt", 3, 16:
// "repeat.shard-03-of-16.txt"). The extension is the last dot and what
// follows it in the last name component, when that dot is not its first
// character.
std::string shardListName(const std::string& listFile, std::int32_t shard, std::int32_t shards);

// --split: plans the batch once, writes the N shard lists and the plan file
// (shard/plan_file.h), each replaced whole, and prints the plan on
// console.out; runs no job. Returns the exit status: 0; 1 when the list
// file cannot be used, or a list or the plan could not be written or would
// replace a file of the batch (then nothing is written), with the usual
// failure line; 2, with one line on console.err and nothing written, when N
// exceeds the list's jobs (its repeated tail counted once; N = 1 is always
// taken) or the batch reaches a file it writes through a hard link.
int splitBatch(Console& console, BatchKind kind, const std::string& listFile,
               std::int32_t shards);

// The files a job of the batch names, as the plan takes them (rule 2, the
// learning curve's picture included); none when its job file cannot be read.
std::optional<JobFiles> plannedJobFiles(BatchKind kind, const std::string& jobFile);

}  // namespace tormil
