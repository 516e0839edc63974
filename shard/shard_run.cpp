/*
 * Opens one shard of a split batch and guards its jobs while they run. openShard reads the list
 * once, has the plan checked against those bytes, then rebuilds the shard's job names from the
 * positions the plan holds; it returns a ShardRun only when both list and plan are usable.
 * reportShard and position read that ShardRun, and checkAgainstPlan asks its part about each job's
 * files before the job starts.
 */
#include "shard/shard_run.h"

#include "system/file_bytes.h"
#include "system/file_digest.h"
#include "text/console.h"
#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {
namespace {

// Builds one line from a fixed opening, the reason and a closing that names the shard count asked
// for now. error matters only for notRead, and planned, the count the plan was made for, only for
// otherShards.
void refusePlan(TextWriter& err, const std::string& planFile, PlanProblem problem, int error,
                std::int32_t planned, std::int32_t shards) {
    err.writeText("tormil: ");
    err.writeText(texts::planFileOpen);
    err.writeName(planFile);
    switch (problem) {
        case PlanProblem::notRead:
            err.writeText(texts::planNotRead);
            writeSystemReason(err, error);
            err.writeText(texts::planNotReadClose);
            break;
        case PlanProblem::malformed:
            err.writeText(texts::planMalformed);
            break;
        case PlanProblem::otherList:
            err.writeText(texts::planOtherList);
            break;
        case PlanProblem::otherMode:
            err.writeText(texts::planOtherMode);
            break;
        case PlanProblem::otherShards:
            err.writeText(texts::planOtherShardsOpen);
            err.writeInt(planned);
            err.writeText(texts::planOtherShardsClose);
            break;
        case PlanProblem::none:
            break;
    }
    err.writeText(texts::planRedoOpen);
    err.writeInt(shards);
    err.writeText(texts::planRedoClose);
    err.flush();
}

}  // namespace

// Walks the runs, taking each one's length off index until index falls inside one. With runs
// {position 2, runs 1} and {position 5, runs 3}, index 2 becomes 1 in the second run and gives 6.
// An index past the last run gives 0, which is no list position.
std::int32_t ShardRun::position(std::int32_t index) const {
    for (const PlannedRun& run : part.runs()) {
        if (index < run.runs) {
            return run.position + index;
        }
        index -= run.runs;
    }
    return 0;
}

std::optional<ShardRun> openShard(Console& console, BatchKind kind, const std::string& listFile,
                                  std::int32_t shard, std::int32_t shards, int& status) {
    std::string listBytes;
    const int listError = readFileBytes(listFile, listBytes);
    // A list that was read is parsed from the same bytes that are digested below, so the list
    // checked here is the one the plan is compared with, even if the file is replaced meanwhile.
    const JobList probe = listError != 0 ? JobList(listFile) : JobList::fromBytes(listBytes, listFile);
    if (probe.problem() != JobList::Problem::none) {
        reportListProblem(console.err, probe, true);
        status = failBatch(console);
        return std::nullopt;
    }
    ShardRun run;
    run.shard = shard;
    run.shards = shards;
    const std::string planFile = planFileName(listFile);
    PlanProblem problem = PlanProblem::none;
    int error = 0;
    std::int32_t planned = 0;
    run.part = ShardPart::read(planFile, kind, digestBytes(listBytes), shard, shards, problem,
                               error, planned);
    if (problem != PlanProblem::none) {
        refusePlan(console.err, planFile, problem, error, planned, shards);
        status = 2;
        return std::nullopt;
    }

    // The shard's names, taken from the list by their positions.
    JobList list = JobList::fromBytes(listBytes, listFile);
    // Counts the names taken so far. The runs are in list order, so one pass is enough: for
    // positions 2 and 5 the loop takes names 1 and 2, then 3 to 5.
    std::int32_t at = 0;
    std::vector<JobFiles> expected;
    for (const PlannedRun& planned : run.part.runs()) {
        std::string name;
        while (at < planned.position && at < list.count()) {
            name = list.next();
            ++at;
        }
        // As the plan's own shard list writes them (see ShardShare::jobs).
        if (planned.runs == 1 || run.jobs.names.empty() || run.jobs.names.back() != name) {
            // A repeated tail whose name is already the last one adds only to the count: "b" run
            // once and then a tail of 3 runs of "b" give one name and a count of 4.
            run.jobs.names.push_back(name);
        }
        run.jobs.count += planned.runs;
        if (std::optional<JobFiles> files = plannedJobFiles(kind, name)) {
            expected.push_back(std::move(*files));
        }
    }
    run.part.expect(expected);
    return run;
}

// The job count includes every run of the repeated tail, so it can exceed the number of names
// held.
void reportShard(Console& console, const ShardRun& run) {
    TextWriter& err = console.err;
    err.writeText(texts::shardHead);
    err.writeInt(run.shard);
    err.writeText("/");
    err.writeInt(run.shards);
    err.writeText(texts::shardJobs);
    err.writeInt(run.jobs.count);
    err.writeText(texts::shardCost);
    err.writeText(costText(run.part.cost()));
    err.endLine();
}

// Returning done means only that no conflict was found; the job itself has not run yet.
JobStatus checkAgainstPlan(ShardRun& shard, const std::string& jobFile, const JobFiles& files,
                           TextWriter& console) {
    const ShardPart::Conflict conflict = shard.part.check(files);
    if (!conflict) {
        return JobStatus::done;
    }
    console.writeText(texts::systemError);
    console.writeName(jobFile);
    console.writeText(texts::shardConflictOpen);
    console.writeName(conflict.file);
    console.writeText(texts::shardConflictMiddle);
    console.writeInt(conflict.shard);
    console.writeText(texts::shardConflictClose);
    console.flush();
    return JobStatus::failed;
}

}  // namespace tormil
