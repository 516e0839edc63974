#pragma once

// A batch dealt out into shards, for running them on different machines:
// the shards' files together are byte for byte those of one machine running
// the whole list, however the shards' runs overlap in time. The plan depends
// on the list file and the job files alone, so that every machine that makes
// it gets the same one.
//
// The rules:
//
// 1. Jobs. The list's jobs in order, as a batch reads them (app/job_list.h).
//    Where the list runs out of names before its count, the rest of the count
//    repeats the last name; those repeats count as one job run that many
//    times, so that a count near 2^31 costs no memory.
//
// 2. Files. A job reads its job file and the data files its settings name,
//    and writes the files they name for writing (trainingJobFiles,
//    evaluationJobFiles). A training job also writes its learning curve's
//    picture, the log's name with ".svg" appended, whether or not --plot is
//    given: the plan is then the same with it and without it. A job file
//    that cannot be read, or that some job of the batch writes (what it holds
//    when its turn comes cannot be known beforehand), names only itself.
//    Each job file is read once, however often it is listed.
//
// 3. Groups. Two jobs are joined when one of them writes a file that the
//    other reads or writes, whichever comes first in the list: a reader after
//    the writer needs its bytes, a reader before it must not see them, and
//    of two writers the later one's bytes must be the ones left. Joins chain:
//    a group is every job reached from one by joins. Files are told apart by
//    identity (system/file_identity.h), so that a hard link, "./name" and
//    "name" are one file; a name whose identity cannot be known (its directory
//    does not exist, say) is told by its lexically normalised absolute path.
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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/job_list.h"
#include "evaluation/evaluation_settings.h"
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
    std::vector<std::size_t> reads;
    std::vector<std::size_t> writes;
};

// The group of every job under rule 3, the jobs given in list order. Groups
// are numbered from 0 in the order of their first jobs.
std::vector<std::size_t> joinJobs(const std::vector<FileUse>& jobs);

// What a group weighs: its cost and its number of job runs.
struct GroupLoad {
    Cost cost;
    std::int64_t jobs = 0;
};

// The shard of every group under rule 5, the groups given in the order of
// their first jobs. Only shards below the number of groups ever get one, so
// the work does not grow with shards.
std::vector<std::int32_t> dealGroups(const std::vector<GroupLoad>& groups, std::int32_t shards);

// One shard's share of the batch.
struct ShardShare {
    JobNames jobs;  // its list, by JobList's rule
    Cost cost;
};

struct ShardPlan {
    std::int32_t shards = 0;
    std::int32_t jobs = 0;    // runs in the whole list
    std::size_t groups = 0;
    std::vector<ShardShare> shares;  // shard K's, for K below the number of
                                     // groups; the others are empty
    // Names of the batch that reach one file through a hard link, a file
    // that some job writes: writing it replaces it with a new file, so that
    // a plan made afterwards no longer joins them. Empty when there is none.
    std::string hardLinked;
    std::string hardLinkedTo;
    // The identities of every file the batch names and of the list file, as
    // sorted keys, for the shard lists to stay clear of.
    std::vector<std::string> fileKeys;

    ShardShare share(std::int32_t shard) const;
};

// Reads the list file and the job files, in the current directory as the
// batch would, and deals the batch into shards (at least 1). Messages of job
// files that cannot be read are dropped: the shard that runs such a job
// gives them.
ShardPlan planShards(BatchKind kind, const std::string& listFile, std::int32_t shards);

// The list of shard K of N, beside the list file: "<stem>.shard-KK-of-NN<ext>",
// both numbers padded with zeros to the digits of N ("repeat.txt", 3, 16:
// "repeat.shard-03-of-16.txt"). The extension is the last dot and what
// follows it in the last name component, when that dot is not its first
// character.
std::string shardListName(const std::string& listFile, std::int32_t shard, std::int32_t shards);

// --split: writes the N shard lists, each replaced whole, and prints the plan
// on console.out; runs no job. Returns the exit status: 0, or 1 when a list
// could not be written or would replace a file of the batch (then nothing
// is written), with the usual failure line.
int splitBatch(Console& console, BatchKind kind, const std::string& listFile,
               std::int32_t shards);

// --shard K/N: the jobs of shard K, by the plan that --split N writes, with
// one line about them on console.err. Empty, after a line on console.err
// that says why ("tormil: " and the two names), when the plan joins jobs
// through a hard link (see ShardPlan): runs of shards started at different
// times could then deal the batch differently, which --split's lists
// cannot. The caller then exits with status 2, as for a bad option.
std::optional<JobNames> shardJobs(Console& console, BatchKind kind, const std::string& listFile,
                                  std::int32_t shard, std::int32_t shards);

}  // namespace tormil
