#include "app/shard_plan.h"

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
#include "plot/learning_curve.h"
#include "system/file_identity.h"
#include "system/file_replace.h"
#include "system/path_name.h"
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

// The key under which a file is told apart from others: the fields that
// FileIdentity::sameFile compares, or, for a name whose identity is unknown,
// its lexically normalised absolute path. Keys of different kinds start
// differently, so they never meet.
std::string fileKey(const std::string& name) {
    const FileIdentity identity = identifyFile(name);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of
    // "e" + std::to_string(...).
    std::string key;
    switch (identity.kind) {
        case FileIdentity::Kind::existing:
        case FileIdentity::Kind::toBeCreated:
            key += identity.kind == FileIdentity::Kind::existing ? 'e' : 'c';
            key += std::to_string(identity.device);
            key += ':';
            key += std::to_string(identity.file);
            if (identity.kind == FileIdentity::Kind::toBeCreated) {
                key += ':';
                key += identity.leaf;
            }
            return key;
        case FileIdentity::Kind::unknown:
            break;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    key += 'u';
    key += error ? name : absolute.lexically_normal().generic_string();
    return key;
}

// Whether two names of one existing file reach it by different paths, once
// symbolic links are followed: a hard link. Names that cannot be resolved
// are taken as one path, as nothing can be told of them.
bool differentPaths(const std::string& a, const std::string& b) {
    std::error_code errorA;
    std::error_code errorB;
    const std::filesystem::path pathA = std::filesystem::weakly_canonical(a, errorA);
    const std::filesystem::path pathB = std::filesystem::weakly_canonical(b, errorB);
    return !errorA && !errorB && pathA != pathB;
}

// The files a batch names, numbered in the order they are first met, each
// name identified once.
class FileNumbers {
  public:
    // Another name of an existing file than the one it was first met by.
    struct Alias {
        std::size_t file;
        const std::string* first;
        const std::string* other;
    };

    std::size_t number(const std::string& name) { return add(name).first; }
    // The file's number, and the name as kept here, which lives as long as
    // this object.
    std::pair<std::size_t, const std::string*> add(const std::string& name) {
        const auto [spelt, newName] = byName_.emplace(name, 0);
        if (!newName) {
            return {spelt->second, &spelt->first};
        }
        const auto [at, newFile] = byKey_.emplace(fileKey(name), keys_.size());
        if (newFile) {
            keys_.push_back(&at->first);
            firstNames_.push_back(&spelt->first);
        } else if (at->first[0] == 'e') {
            aliases_.push_back({at->second, firstNames_[at->second], &spelt->first});
        }
        spelt->second = at->second;
        return {at->second, &spelt->first};
    }
    const std::string& key(std::size_t n) const { return *keys_[n]; }
    std::size_t size() const { return keys_.size(); }
    const std::vector<Alias>& aliases() const { return aliases_; }

  private:
    std::unordered_map<std::string, std::size_t> byName_;
    std::unordered_map<std::string, std::size_t> byKey_;
    std::vector<const std::string*> keys_;
    std::vector<const std::string*> firstNames_;
    std::vector<Alias> aliases_;
};

// A job file's settings, read once however often it is listed: what its
// jobs use and cost.
struct JobFileEntry {
    std::size_t file = 0;  // the job file's number
    FileUse files;
    Cost cost;  // of one run
};

// One job of the list as the plan takes it.
struct PlannedJob {
    const std::string* name = nullptr;  // kept by FileNumbers
    std::int32_t runs = 1;              // more than 1 only for the list's repeated tail
    std::size_t entry = 0;              // its job file's
};

// Reads a job file; one that cannot be read names only itself.
JobFileEntry readJobFile(BatchKind kind, const std::string& jobFile, std::size_t number,
                         FileNumbers& numbers) {
    JobFileEntry entry;
    entry.file = number;
    TextWriter messages = TextWriter::memory();
    JobFiles files;
    bool read = false;
    if (kind == BatchKind::training) {
        TrainingSettings settings;
        read = readTrainingSettings(jobFile, messages, messages, settings) == JobStatus::done;
        if (read) {
            files = trainingJobFiles(jobFile, settings);
            files.writes.push_back(learningCurveFileName(settings.statusFile));
            entry.cost = trainingCost(settings);
        }
    } else {
        EvaluationSettings settings;
        read = readEvaluationSettings(jobFile, messages, messages, settings) == JobStatus::done;
        if (read) {
            files = evaluationJobFiles(jobFile, settings);
            entry.cost = evaluationCost(settings);
        }
    }
    if (!read) {
        entry.files.reads = {number};
        return entry;
    }
    for (const std::string& name : files.reads) {
        entry.files.reads.push_back(numbers.number(name));
    }
    for (const std::string& name : files.writes) {
        entry.files.writes.push_back(numbers.number(name));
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
    std::size_t files = 0;
    for (const FileUse& job : jobs) {
        for (const auto* list : {&job.reads, &job.writes}) {
            for (std::size_t f : *list) {
                files = std::max(files, f + 1);
            }
        }
    }
    // A file that some job writes joins every job that uses it; one that is
    // only read joins no one.
    std::vector<bool> written(files, false);
    for (const FileUse& job : jobs) {
        for (std::size_t f : job.writes) {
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
        for (const auto* list : {&jobs[j].reads, &jobs[j].writes}) {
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

ShardPlan planShards(BatchKind kind, const std::string& listFile, std::int32_t shards) {
    ShardPlan plan;
    plan.shards = shards;
    FileNumbers numbers;
    numbers.number(listFile);

    // The jobs, with each job file read once.
    std::vector<PlannedJob> jobs;
    std::vector<JobFileEntry> entries;
    std::unordered_map<std::size_t, std::size_t> entryOf;  // by job file number
    JobList list(listFile);
    plan.jobs = std::max<std::int32_t>(list.count(), 0);
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const std::string& name = list.next();
        const bool repeating = list.repeating();
        const auto [file, kept] = numbers.add(name);
        const auto [at, added] = entryOf.emplace(file, entries.size());
        if (added) {
            entries.push_back(readJobFile(kind, name, file, numbers));
        }
        jobs.push_back({kept, repeating ? list.count() - i : 1, at->second});
        if (repeating) {
            break;
        }
    }

    // A job file that a job writes is taken as unread: the plan cannot
    // depend on whether that job has run yet.
    std::vector<bool> written(numbers.size(), false);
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

    std::vector<FileUse> uses;
    uses.reserve(jobs.size());
    for (const PlannedJob& job : jobs) {
        uses.push_back(entries[job.entry].files);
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
        const std::string& name = *jobs[j].name;
        // The list's repeated tail comes last in its shard too, where the
        // name written once stands for every repeat, and not at all when the
        // shard's last name is that name already.
        if (jobs[j].runs == 1 || share.jobs.names.empty() || share.jobs.names.back() != name) {
            share.jobs.names.push_back(name);
        }
        share.jobs.count += jobs[j].runs;
        share.cost = addCosts(share.cost, costOf(jobs[j]));
    }

    // A file the batch writes that it also names by a hard link.
    for (const FileNumbers::Alias& alias : numbers.aliases()) {
        if (written[alias.file] && differentPaths(*alias.first, *alias.other)) {
            plan.hardLinked = *alias.first;
            plan.hardLinkedTo = *alias.other;
            break;
        }
    }

    for (std::size_t f = 0; f < numbers.size(); ++f) {
        plan.fileKeys.push_back(numbers.key(f));
    }
    std::sort(plan.fileKeys.begin(), plan.fileKeys.end());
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

int splitBatch(Console& console, BatchKind kind, const std::string& listFile,
               std::int32_t shards) {
    const ShardPlan plan = planShards(kind, listFile, shards);
    // No list is written when one would replace a file of the batch's own.
    for (std::int32_t k = 0; k < shards; ++k) {
        const std::string name = shardListName(listFile, k, shards);
        if (std::binary_search(plan.fileKeys.begin(), plan.fileKeys.end(), fileKey(name))) {
            reportNotWritten(console.out, name, kErrorBatchFile);
            return 1;
        }
    }
    for (std::int32_t k = 0; k < shards; ++k) {
        const std::string name = shardListName(listFile, k, shards);
        if (const int error = replaceWhole(name, listText(plan.share(k).jobs), WriteMode::text);
            error != 0) {
            reportNotWritten(console.out, name, error);
            return 1;
        }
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
    return 0;
}

std::optional<JobNames> shardJobs(Console& console, BatchKind kind, const std::string& listFile,
                                  std::int32_t shard, std::int32_t shards) {
    const ShardPlan plan = planShards(kind, listFile, shards);
    if (!plan.hardLinked.empty()) {
        TextWriter& err = console.err;
        err.writeText("tormil: ");
        err.writeText(texts::shardHardLinkOpen);
        err.writeName(plan.hardLinked);
        err.writeText(texts::shardHardLinkMiddle);
        err.writeName(plan.hardLinkedTo);
        err.writeText(texts::shardHardLinkClose);
        err.flush();
        return std::nullopt;
    }
    ShardShare share = plan.share(shard);
    TextWriter& err = console.err;
    err.writeText(texts::shardHead);
    err.writeInt(shard);
    err.writeText("/");
    err.writeInt(shards);
    err.writeText(texts::shardJobs);
    err.writeInt(share.jobs.count);
    err.writeText(texts::shardCost);
    err.writeText(costText(share.cost));
    err.endLine();
    return std::move(share.jobs);
}

}  // namespace tormil
