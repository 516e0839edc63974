#include "shard/shard_plan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <queue>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "job/job_messages.h"
#include "numeric/network.h"
#include "shard/plan_file.h"
#include "system/error_codes.h"
#include "system/file_bytes.h"
#include "system/file_digest.h"
#include "system/file_replace.h"
#include "system/path_name.h"
#include "text/console.h"
#include "text/number_format.h"
#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {
namespace {

constexpr std::uint64_t kLowHalf = 0xffffffffu;

// a x b as two 64-bit halves, from 32-bit parts, with no wider type.
void multiplyWide(std::uint64_t a, std::uint64_t b, std::uint64_t& high, std::uint64_t& low) {
    const std::uint64_t aLow = a & kLowHalf;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & kLowHalf;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kLowHalf) + (highLow & kLowHalf);
    low = (middle << 32) | (lowLow & kLowHalf);
    high = aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}

std::uint64_t nonNegative(std::int64_t v) {
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// A job file's settings, read once however often it is listed: what its
// jobs use and cost.
struct JobFileEntry {
    std::uint32_t file = 0;  // the job file's number
    FileUse files;
    Cost cost;  // of one run
};

// One job of the list as the plan takes it.
struct PlannedJob {
    std::uint32_t name = 0;     // its job file's key, whose first name it is
    std::int32_t position = 0;  // in the list, from 1
    std::int32_t runs = 1;      // more than 1 only for the list's repeated tail
    std::size_t entry = 0;      // its job file's
};

// A job file's files as the plan takes them (rule 2), and the cost of one
// run; none when it cannot be read.
struct ReadJob {
    JobFiles files;
    Cost cost;
};
std::optional<ReadJob> readPlannedJob(BatchKind kind, const std::string& jobFile) {
    TextWriter messages = TextWriter::memory();
    ReadJob job;
    if (kind == BatchKind::training) {
        TrainingSettings settings;
        if (readTrainingSettings(jobFile, messages, messages, settings) != JobStatus::done) {
            return std::nullopt;
        }
        job.files = trainingJobFiles(jobFile, settings, TrainingFileSet::plan);
        job.cost = trainingCost(settings);
        return job;
    }
    EvaluationSettings settings;
    if (readEvaluationSettings(jobFile, messages, messages, settings) != JobStatus::done) {
        return std::nullopt;
    }
    job.files = evaluationJobFiles(jobFile, settings);
    job.cost = evaluationCost(settings);
    return job;
}

// Reads a job file; one that cannot be read names only itself.
JobFileEntry readJobFile(BatchKind kind, const std::string& jobFile, std::uint32_t number,
                         FileKeys& keys) {
    JobFileEntry entry;
    entry.file = number;
    const std::optional<ReadJob> job = readPlannedJob(kind, jobFile);
    if (!job) {
        entry.files.reads = {number};
        return entry;
    }
    entry.cost = job->cost;
    for (const std::string& name : job->files.reads) {
        entry.files.reads.push_back(keys.number(name));
    }
    for (const std::string& name : job->files.writes) {
        entry.files.writes.push_back(keys.number(name));
    }
    return entry;
}

// Union-find over the jobs, the smaller root kept, so that a group's root is
// its first job.
std::size_t root(std::vector<std::size_t>& parent, std::size_t at) {
    while (parent[at] != at) {
        parent[at] = parent[parent[at]];
        at = parent[at];
    }
    return at;
}

std::string paddedNumber(std::int32_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The bytes of a shard list: its count, then its names, one a line.
std::string listText(const JobNames& jobs) {
    std::string text = std::to_string(jobs.count) + "\n";
    for (const std::string& name : jobs.names) {
        text += name;
        text += '\n';
    }
    return text;
}

// "1.234": the largest shard's cost against the mean, three decimals.
std::string balanceText(const ShardPlan& plan) {
    Cost total;
    Cost largest;
    for (const ShardShare& share : plan.shares) {
        total = addCosts(total, share.cost);
        largest = std::max(largest, share.cost);
    }
    const double ratio = costValue(largest) * plan.shards / costValue(total);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, ratio, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

}  // namespace

Cost addCosts(Cost a, Cost b) {
    const std::uint64_t low = a.low + b.low;
    const std::uint64_t carry = low < a.low ? 1 : 0;
    const std::uint64_t high = a.high + b.high;
    if (high < a.high || high + carry < high) {
        return kMaxCost;
    }
    return {high + carry, low};
}

Cost multiplyCost(Cost a, std::uint64_t b) {
    std::uint64_t lowHigh = 0;
    std::uint64_t lowLow = 0;
    multiplyWide(a.low, b, lowHigh, lowLow);
    std::uint64_t highHigh = 0;
    std::uint64_t highLow = 0;
    multiplyWide(a.high, b, highHigh, highLow);
    const std::uint64_t high = lowHigh + highLow;
    if (highHigh != 0 || high < lowHigh) {
        return kMaxCost;
    }
    return {high, lowLow};
}

std::string costText(Cost c) {
    if (c == Cost{}) {
        return "0";
    }
    std::string digits;
    while (c != Cost{}) {
        // Divides by ten a 32-bit part at a time, the remainder carried down.
        std::uint64_t parts[4] = {c.high >> 32, c.high & kLowHalf, c.low >> 32, c.low & kLowHalf};
        std::uint64_t remainder = 0;
        for (std::uint64_t& part : parts) {
            const std::uint64_t current = (remainder << 32) | part;
            part = current / 10;
            remainder = current % 10;
        }
        c = {(parts[0] << 32) | parts[1], (parts[2] << 32) | parts[3]};
        digits += static_cast<char>('0' + remainder);
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

double costValue(Cost c) {
    return static_cast<double>(c.high) * 18446744073709551616.0 + static_cast<double>(c.low);
}

Cost trainingCost(const TrainingSettings& settings) {
    const Cost steps{0, nonNegative(settings.maxIterations)};
    return multiplyCost(multiplyCost(steps, nonNegative(settings.shape.dataCount)),
                        nonNegative(weightCount(settings.shape)));
}

Cost evaluationCost(const EvaluationSettings& settings) {
    return multiplyCost(Cost{0, nonNegative(settings.shape.dataCount)},
                        nonNegative(weightCount(settings.shape)));
}

std::vector<std::size_t> joinJobs(const std::vector<FileUse>& jobs) {
    std::vector<const FileUse*> uses;
    uses.reserve(jobs.size());
    for (const FileUse& job : jobs) {
        uses.push_back(&job);
    }
    return joinJobs(uses);
}

std::vector<std::size_t> joinJobs(const std::vector<const FileUse*>& jobs) {
    std::size_t files = 0;
    for (const FileUse* job : jobs) {
        for (const auto* list : {&job->reads, &job->writes}) {
            for (std::size_t f : *list) {
                files = std::max(files, f + 1);
            }
        }
    }
    // A file that some job writes joins every job that uses it; one that is
    // only read joins no one.
    std::vector<bool> written(files, false);
    for (const FileUse* job : jobs) {
        for (std::size_t f : job->writes) {
            written[f] = true;
        }
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> firstUser(files, kNone);
    std::vector<std::size_t> parent(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        parent[j] = j;
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        for (const auto* list : {&jobs[j]->reads, &jobs[j]->writes}) {
            for (std::size_t f : *list) {
                if (!written[f]) {
                    continue;
                }
                if (firstUser[f] == kNone) {
                    firstUser[f] = j;
                    continue;
                }
                const std::size_t a = root(parent, firstUser[f]);
                const std::size_t b = root(parent, j);
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<std::size_t> group(jobs.size());
    std::vector<std::size_t> groupOfRoot(jobs.size(), kNone);
    std::size_t groups = 0;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const std::size_t r = root(parent, j);
        if (groupOfRoot[r] == kNone) {
            groupOfRoot[r] = groups++;
        }
        group[j] = groupOfRoot[r];
    }
    return group;
}

std::vector<std::int32_t> dealGroups(const std::vector<GroupLoad>& groups, std::int32_t shards) {
    std::vector<std::size_t> order(groups.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = g;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return groups[a].cost > groups[b].cost;
    });
    // The least loaded shard on top: least cost, then fewest jobs, then
    // lowest number.
    using Load = std::tuple<Cost, std::int64_t, std::int32_t>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
    const std::int32_t used = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(shards, 1)), groups.size()));
    for (std::int32_t k = 0; k < used; ++k) {
        loads.emplace(Cost{}, 0, k);
    }
    std::vector<std::int32_t> shardOf(groups.size(), 0);
    for (std::size_t g : order) {
        auto [cost, jobs, shard] = loads.top();
        loads.pop();
        shardOf[g] = shard;
        loads.emplace(addCosts(cost, groups[g].cost), jobs + groups[g].jobs, shard);
    }
    return shardOf;
}

ShardShare ShardPlan::share(std::int32_t shard) const {
    return shard >= 0 && static_cast<std::size_t>(shard) < shares.size() ? shares[shard]
                                                                          : ShardShare{};
}

// Replaces every file number by that of the file it stands for (a symbolic
// link's target), each list sorted and without repeats.
void canonicalFiles(std::vector<std::uint32_t>& files, const FileKeys& keys) {
    for (std::uint32_t& f : files) {
        f = keys.file(f);
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
}

ShardPlan planShards(BatchKind kind, const std::string& listFile, const std::string& listBytes,
                     std::int32_t shards) {
    ShardPlan plan;
    plan.shards = shards;
    FileKeys& keys = *plan.keys;
    keys.number(listFile);

    // The jobs, with each job file read once.
    std::vector<PlannedJob> jobs;
    std::vector<JobFileEntry> entries;
    // No more jobs than the list's bytes can name: the vectors are made once.
    const std::size_t most = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<std::int32_t>(0, JobList::fromBytes(listBytes, listFile).count())),
        listBytes.size() / 2 + 1);
    jobs.reserve(most);
    entries.reserve(most);
    std::unordered_map<std::size_t, std::string> otherSpellings;  // by job
    // The entry of each job file, by its number (kNoEntry: not read yet).
    constexpr std::uint32_t kNoEntry = ~std::uint32_t{0};
    std::vector<std::uint32_t> entryOf;
    JobList list = JobList::fromBytes(listBytes, listFile);
    plan.jobs = std::max<std::int32_t>(list.count(), 0);
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const std::string& name = list.next();
        const bool repeating = list.repeating();
        const std::uint32_t file = keys.number(name);
        if (file >= entryOf.size()) {
            entryOf.resize(std::max<std::size_t>(file + 1, entryOf.size() * 2), kNoEntry);
        }
        if (entryOf[file] == kNoEntry) {
            entryOf[file] = static_cast<std::uint32_t>(entries.size());
            entries.push_back(readJobFile(kind, name, file, keys));
        }
        jobs.push_back({file, i + 1, repeating ? list.count() - i : 1, entryOf[file]});
        // The name kept with the file is the one it was first met by; a job
        // that spells it otherwise keeps its own spelling for its shard list.
        if (keys.nameOf(file) != name) {
            otherSpellings.emplace(jobs.size() - 1, name);
        }
        if (repeating) {
            break;
        }
    }
    plan.entries = static_cast<std::int32_t>(jobs.size());
    entryOf = {};

    // Symbolic links become their targets, and hard links are found.
    keys.examine();
    for (JobFileEntry& entry : entries) {
        entry.file = keys.file(entry.file);
        canonicalFiles(entry.files.reads, keys);
        canonicalFiles(entry.files.writes, keys);
    }

    // A job file that a job writes is taken as unread: the plan cannot
    // depend on whether that job has run yet.
    std::vector<bool> written(keys.size(), false);
    for (const JobFileEntry& entry : entries) {
        for (std::size_t f : entry.files.writes) {
            written[f] = true;
        }
    }
    for (JobFileEntry& entry : entries) {
        if (written[entry.file]) {
            entry.files = FileUse{{entry.file}, {}};
            entry.cost = Cost{};
        }
    }

    std::vector<const FileUse*> uses;
    uses.reserve(jobs.size());
    for (const PlannedJob& job : jobs) {
        uses.push_back(&entries[job.entry].files);
    }
    const std::vector<std::size_t> group = joinJobs(uses);
    uses = {};
    const auto costOf = [&](const PlannedJob& job) {
        return multiplyCost(entries[job.entry].cost, nonNegative(job.runs));
    };
    std::vector<GroupLoad> loads;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (group[j] == loads.size()) {
            loads.emplace_back();
        }
        GroupLoad& load = loads[group[j]];
        load.cost = addCosts(load.cost, costOf(jobs[j]));
        load.jobs += jobs[j].runs;
    }
    plan.groups = loads.size();
    const std::vector<std::int32_t> shardOf = dealGroups(loads, shards);

    plan.shares.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max(shards, 0)),
                                             loads.size()));
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        ShardShare& share = plan.shares[shardOf[group[j]]];
        const auto spelt = otherSpellings.find(j);
        const std::string name = spelt != otherSpellings.end() ? spelt->second
                                                               : std::string(keys.nameOf(jobs[j].name));
        // The list's repeated tail comes last in its shard too, where the
        // name written once stands for every repeat, and not at all when the
        // shard's last name is that name already.
        if (jobs[j].runs == 1 || share.jobs.names.empty() || share.jobs.names.back() != name) {
            share.jobs.names.push_back(name);
        }
        share.jobs.count += jobs[j].runs;
        share.runs.push_back({jobs[j].position, jobs[j].runs});
        share.cost = addCosts(share.cost, costOf(jobs[j]));
        const FileUse& files = entries[jobs[j].entry].files;
        for (std::size_t f : files.reads) {
            share.reads.push_back(static_cast<std::uint32_t>(f));
        }
        for (std::size_t f : files.writes) {
            share.writes.push_back(static_cast<std::uint32_t>(f));
        }
    }
    for (ShardShare& share : plan.shares) {
        for (auto* list : {&share.reads, &share.writes}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
    }

    // A file the batch writes that it also names by a hard link.
    for (const FileKeys::HardLink& link : keys.hardLinks()) {
        const std::uint32_t a = keys.file(link.first);
        const std::uint32_t b = keys.file(link.other);
        if (a != b && (written[a] || written[b])) {
            plan.hardLinked = std::string(keys.nameOf(std::min(a, b)));
            plan.hardLinkedTo = std::string(keys.nameOf(std::max(a, b)));
            break;
        }
    }
    return plan;
}

std::string shardListName(const std::string& listFile, std::int32_t shard, std::int32_t shards) {
    const std::size_t width = std::to_string(shards).size();
    const std::size_t leafStart = listFile.size() - splitPathName(listFile).leaf.size();
    std::size_t dot = listFile.find_last_of('.');
    if (dot == std::string::npos || dot <= leafStart) {
        dot = listFile.size();
    }
    return listFile.substr(0, dot) + ".shard-" + paddedNumber(shard, width) + "-of-" +
           paddedNumber(shards, width) + listFile.substr(dot);
}

namespace {

void refuseSplit(Console& console, const ShardPlan& plan, std::int32_t shards) {
    TextWriter& err = console.err;
    err.writeText("tormil: ");
    if (!plan.hardLinked.empty()) {
        err.writeText(texts::shardHardLinkOpen);
        err.writeName(plan.hardLinked);
        err.writeText(texts::shardHardLinkMiddle);
        err.writeName(plan.hardLinkedTo);
        err.writeText(texts::shardHardLinkClose);
    } else {
        err.writeText(texts::splitTooManyOpen);
        err.writeInt(shards);
        err.writeText(texts::splitTooManyMiddle);
        err.writeInt(plan.entries);
        err.writeText(texts::splitTooManyClose);
    }
    err.flush();
}

}  // namespace

int splitBatch(Console& console, BatchKind kind, const std::string& listFile,
               std::int32_t shards) {
    std::string listBytes;
    const int listError = readFileBytes(listFile, listBytes);
    {
        const JobList list = listError != 0 ? JobList(listFile)
                                            : JobList::fromBytes(listBytes, listFile);
        if (list.problem() != JobList::Problem::none) {
            reportListProblem(console.err, list, true);
            return failBatch(console);
        }
    }
    ShardPlan plan = planShards(kind, listFile, listBytes, shards);
    // Beyond one shard per job every further shard would be empty, and a
    // vast N would write that many lists.
    if (!plan.hardLinked.empty() || (shards > 1 && shards > plan.entries)) {
        refuseSplit(console, plan, shards);
        return 2;
    }
    // Nothing is written when a list or the plan would replace a file of
    // the batch's own.
    std::vector<std::string> names;
    for (std::int32_t k = 0; k < shards; ++k) {
        names.push_back(shardListName(listFile, k, shards));
    }
    names.push_back(planFileName(listFile));
    const std::size_t batchFiles = plan.keys->size();
    for (const std::string& name : names) {
        const std::uint32_t n = plan.keys->number(name);
        plan.keys->followLink(n);
        if (n < batchFiles || plan.keys->file(n) < batchFiles) {
            reportNotWritten(console.out, name, kErrorBatchFile);
            return failBatch(console);
        }
    }
    // The plan comes last: a shard that finds it finds its list too.
    for (std::int32_t k = 0; k < shards; ++k) {
        const std::string& name = names[static_cast<std::size_t>(k)];
        if (const int error = replaceWhole(name, listText(plan.share(k).jobs), WriteMode::text);
            error != 0) {
            reportNotWritten(console.out, name, error);
            return failBatch(console);
        }
    }
    if (const int error = writePlanFile(names.back(), plan, kind, listFile,
                                        digestBytes(listBytes));
        error != 0) {
        reportNotWritten(console.out, names.back(), error);
        return failBatch(console);
    }

    TextWriter& out = console.out;
    out.writeText(texts::planHead);
    out.writeInt(plan.jobs);
    out.writeText(texts::planGroups);
    out.writeInt(static_cast<std::int64_t>(plan.groups));
    out.writeText(texts::planShards);
    out.writeInt(shards);
    out.writeText("\n");
    out.writeText(texts::planColumns);
    out.writeText("\n");
    Cost total;
    for (std::int32_t k = 0; k < shards; ++k) {
        const ShardShare share = plan.share(k);
        total = addCosts(total, share.cost);
        out.writeInt(k);
        out.writeText("\t");
        out.writeInt(share.jobs.count);
        out.writeText("\t");
        out.writeText(costText(share.cost));
        out.writeText("\t");
        out.writeText(shardListName(listFile, k, shards));
        out.writeText("\n");
    }
    // The batch ends with its slowest shard, which no plan can bring below
    // the mean: how far from that this plan is.
    if (total != Cost{}) {
        out.writeText(texts::planBalance);
        out.writeText(balanceText(plan));
        out.writeText("\n");
    }
    out.flush();
    return out.failed() ? 1 : 0;
}

std::optional<JobFiles> plannedJobFiles(BatchKind kind, const std::string& jobFile) {
    std::optional<ReadJob> job = readPlannedJob(kind, jobFile);
    if (!job) {
        return std::nullopt;
    }
    return std::move(job->files);
}

}  // namespace tormil
