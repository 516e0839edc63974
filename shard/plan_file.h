#pragma once

// The plan file: what --split decided, written down once, beside the list
// file ("repeat.txt": "repeat.shard-plan.txt"), so that every shard runs its
// part of that one plan and plans nothing itself. A shard reads the plan's
// head and its own part, and checks each of its jobs' files against the
// other shards' files as it goes; its time and memory grow with its own jobs
// and one sequential read of the plan.
//
// The file is text, one record a line, fields separated by tabs (a tab, line
// break or backslash inside a name written as \t, \n, \r or \\):
//
//   tormil shard plan	1
//   version	1.51               the program that wrote it
//   mode	train                  or evaluate
//   shards	N
//   list	repeat.txt             the list file, as named
//   list-xxh3	DIGEST             of its bytes (system/file_digest.h)
//   jobs	RUNS	ENTRIES
//   directories	D
//   I	DEVICE	FILE	FOLDS	PATH   D lines: each directory of the keys; DEVICE
//                                  and FILE are "-" for one that could not be
//                                  examined, FOLDS 1 where names fold case
//   runs	K	J	COST             for K = 0 to N-1: J lines "POSITION	RUNS"
//   files	K	F                    for K = 0 to N-1: F lines "r|w	I	LEAF",
//                                  each file its jobs read or write once
//                                  (w where any writes it)
//   end
//
// A directory of another machine is the same as one here when their file
// numbers agree and so do their devices or their resolved paths (a shared
// file system shows one directory under other device numbers on each node).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "job/job_files.h"
#include "shard/shard_plan.h"
#include "system/file_digest.h"
#include "system/file_keys.h"

namespace tormil {

// "<stem>.shard-plan<ext>" beside the list file, by shardListName's rule
// for the stem and the extension.
std::string planFileName(const std::string& listFile);

// Writes the plan file, replaced whole (system/file_replace.h), a piece at a
// time, so that the plan's text is never held whole: 0, or the error number
// of what failed, with the file as it was.
int writePlanFile(const std::string& name, const ShardPlan& plan, BatchKind kind,
                  const std::string& listFile, const Digest& listDigest);

// What keeps a plan file from serving a shard.
enum class PlanProblem {
    none,
    notRead,      // it cannot be opened or read (error says why)
    malformed,    // it is no plan file of this program
    otherList,    // it was made for another list file, or for its earlier bytes
    otherMode,    // it was made for the other mode
    otherShards,  // it was made for another number of shards
};

// One shard's part of a plan file, and the check of its jobs' files against
// the other shards' files.
class ShardPart {
  public:
    // A file of a job that the plan would have joined to a job of another
    // shard: its name as the job names it, and that shard.
    struct Conflict {
        std::string file;
        std::int32_t shard = -1;
        explicit operator bool() const { return shard >= 0; }
    };

    // Reads the plan file's head and shard's part, for the list whose bytes
    // have listDigest; problem says what keeps it from serving (shards, then,
    // holds the plan's number of shards where it could be read).
    static ShardPart read(const std::string& planFile, BatchKind kind, const Digest& listDigest,
                          std::int32_t shard, std::int32_t shards, PlanProblem& problem,
                          int& error, std::int32_t& plannedShards);

    const std::vector<PlannedRun>& runs() const { return runs_; }
    Cost cost() const { return cost_; }

    // Looks up, in one reading of the plan, the files of these jobs, so that
    // check() need not read it again for them.
    void expect(const std::vector<JobFiles>& jobs);
    // The first file of the job (its reads, its job file among them, then
    // its writes) that a job of another shard writes, or, for a file the job
    // writes, reads: the plan joins such jobs, so running this one here
    // could change what the other shard's job reads or leaves. A file that
    // no other shard's job writes may be read by any.
    Conflict check(const JobFiles& files);

  private:
    struct Row {
        bool known = false;
        std::uint64_t device = 0;
        std::uint64_t file = 0;
        std::string path;
    };
    // How other shards use one file: bit 1 read, bit 2 written, and by
    // which shard first.
    struct Use {
        bool looked = false;
        int how = 0;
        std::int32_t readBy = -1;
        std::int32_t writtenBy = -1;
    };
    // The plan's directory numbers of the local directory d of keys_.
    const std::vector<std::uint32_t>& planDirectories(std::uint32_t d);
    // The keys ("I/LEAF") in plan terms of a name; several where more than
    // one of the plan's directories is the name's.
    std::vector<std::string> planKeys(const std::string& name);
    void lookUp(const std::vector<std::string>& keys);

    std::string planFile_;
    std::int32_t shard_ = 0;
    std::vector<PlannedRun> runs_;
    Cost cost_;
    std::vector<Row> rows_;
    std::unordered_multimap<std::uint64_t, std::uint32_t> rowsByFile_;
    std::unordered_map<std::string, std::uint32_t> rowsByPath_;
    long long filesAt_ = 0;  // where the files sections start
    FileKeys keys_;           // the names checked so far
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> directoryMatches_;
    std::unordered_map<std::string, Use> uses_;
};

}  // namespace tormil
