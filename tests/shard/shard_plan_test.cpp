// The rules of a batch's plan of shards, as tables: costs, joins, dealing,
// the shard lists' names, and the jobs a list in memory gives.
#include "shard/shard_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "job/job_list.h"
#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

TEST(ShardPlan, CostsAreExactUpTo128BitsAndSaturateThere) {
    const struct {
        Cost a;
        std::uint64_t by;
        const char* product;
    } products[] = {
        {{0, 0}, kAll, "0"},
        {{0, 12345}, 1000, "12345000"},
        // 2^64 - 1 squared: the carry of both middle parts into the high half.
        {{0, kAll}, kAll, "340282366920938463426481119284349108225"},
        {{1, 0}, 3, "55340232221128654848"},  // 3 x 2^64
        {{kAll >> 1, kAll}, 2, "340282366920938463463374607431768211454"},  // 2^128 - 2
        {{kAll >> 1, kAll}, 3, "340282366920938463463374607431768211455"},  // saturated
        {{1, 0}, kAll, "340282366920938463444927863358058659840"},           // 2^128 - 2^64
        {{2, 0}, kAll, "340282366920938463463374607431768211455"},           // saturated
    };
    for (const auto& c : products) {
        EXPECT_EQ(costText(multiplyCost(c.a, c.by)), c.product)
            << costText(c.a) << " x " << c.by;
    }
    const struct {
        Cost a;
        Cost b;
        const char* sum;
    } sums[] = {
        {{0, kAll}, {0, 1}, "18446744073709551616"},  // the carry into the high half
        {{5, 7}, {0, 0}, "92233720368547758087"},
        {{kAll, kAll - 1}, {0, 1}, "340282366920938463463374607431768211455"},
        {{kAll, kAll}, {0, 1}, "340282366920938463463374607431768211455"},
        {{kAll, 0}, {1, 0}, "340282366920938463463374607431768211455"},
    };
    for (const auto& c : sums) {
        EXPECT_EQ(costText(addCosts(c.a, c.b)), c.sum);
        EXPECT_EQ(addCosts(c.a, c.b), addCosts(c.b, c.a));
    }
    // Ordered as the numbers are.
    EXPECT_LT((Cost{0, kAll}), (Cost{1, 0}));
    EXPECT_LT((Cost{1, 0}), (Cost{1, 1}));
    EXPECT_EQ(costValue(Cost{1, 1}), 18446744073709551617.0);
}

TEST(ShardPlan, JobCostsFollowTheShape) {
    TrainingSettings training;
    training.maxIterations = 1000;
    training.shape = {2, 3, 1, 4};  // 2 inputs, 3 hidden, 1 output, 4 samples
    // 13 weights (6 + 3 biases + 3 + 1 bias), 4 samples, 1000 steps.
    EXPECT_EQ(costText(trainingCost(training)), "52000");
    training.maxIterations = -5;
    EXPECT_EQ(costText(trainingCost(training)), "0");
    // Every count at its largest: (2^31 - 1)^2 x (2 (2^31 - 1)^2 + 2 (2^31 - 1))
    // weights, far beyond 64 bits and exact.
    const std::int32_t big = 2147483647;
    training.maxIterations = big;
    training.shape = {big, big, big, big};
    EXPECT_EQ(costText(trainingCost(training)), "42535295805696186074893688840082423808");
    EvaluationSettings evaluation;
    evaluation.shape = {2, 3, 1, 4};
    EXPECT_EQ(costText(evaluationCost(evaluation)), "52");
}

// File numbers stand for files; each case gives the jobs in list order and
// the group every job must get.
TEST(ShardPlan, JobsJoinThroughFilesThatOneOfThemWrites) {
    const struct {
        const char* name;
        std::vector<FileUse> jobs;
        std::vector<std::size_t> groups;
    } cases[] = {
        {"independent jobs", {{{0}, {1}}, {{2}, {3}}, {{4}, {5}}}, {0, 1, 2}},
        {"a later job reads what an earlier one writes", {{{0}, {1}}, {{2, 1}, {3}}}, {0, 0}},
        {"an earlier job reads what a later one replaces", {{{0, 9}, {1}}, {{2}, {9}}}, {0, 0}},
        {"two jobs write one file", {{{0}, {1, 5}}, {{2}, {3}}, {{4}, {5}}}, {0, 1, 0}},
        {"a file that is only read joins no one",
         {{{0, 7}, {1}}, {{2, 7}, {3}}, {{4, 7}, {5}}},
         {0, 1, 2}},
        {"joins chain through a job between",
         {{{0}, {1}}, {{2}, {3}}, {{4, 1}, {6}}, {{8, 6}, {9}}, {{10}, {11}}},
         {0, 1, 0, 0, 2}},
        // The last job joins two groups made before it; the groups are
        // numbered by their first jobs.
        {"a job joins two groups", {{{0}, {1}}, {{2}, {3}}, {{1, 3}, {4}}, {{5}, {6}}},
         {0, 0, 0, 1}},
        {"a group's first job comes after another group's",
         {{{0}, {1}}, {{2}, {3}}, {{4}, {5}}, {{3}, {7}}, {{1}, {8}}},
         {0, 1, 2, 1, 0}},
        {"a job that reads its own output alone", {{{0, 1}, {1}}, {{2}, {3}}}, {0, 1}},
        {"no jobs", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinJobs(c.jobs), c.groups) << c.name;
    }
}

// Each case: the groups' costs (and job counts) in the order of their first
// jobs, the number of shards, and the shard each group lands in.
TEST(ShardPlan, GroupsAreDealtLargestFirstToTheLeastLoadedShard) {
    const auto cost = [](std::uint64_t v) { return GroupLoad{Cost{0, v}, 1}; };
    const struct {
        const char* name;
        std::vector<GroupLoad> groups;
        std::int32_t shards;
        std::vector<std::int32_t> landsIn;
    } cases[] = {
        {"largest first, each to the least loaded",
         {cost(5), cost(9), cost(2), cost(7), cost(4)},
         2,
         {1, 0, 1, 1, 0}},  // 9 -> 0, 7 -> 1, 5 -> 1 (12), 4 -> 0 (13), 2 -> 1
        {"equal costs in list order, equal loads to the lower number",
         {cost(3), cost(3), cost(3), cost(3), cost(3)},
         3,
         {0, 1, 2, 0, 1}},
        {"one shard takes everything", {cost(1), cost(8), cost(0)}, 1, {0, 0, 0}},
        {"more shards than groups", {cost(1), cost(2)}, 5, {1, 0}},
        // Among shards of equal cost, the one with fewer jobs: groups that
        // cost nothing still spread out.
        {"cost-free groups spread by jobs",
         {cost(0), cost(0), cost(0), cost(0), cost(0)},
         2,
         {0, 1, 0, 1, 0}},
        // After 4 (3 jobs) and 4 (1 job), the cost-free groups even out the
        // jobs: shard 1 takes two, then the lower number the last.
        {"a group of many jobs counts them",
         {GroupLoad{Cost{0, 4}, 3}, GroupLoad{Cost{0, 4}, 1}, cost(0), cost(0), cost(0)},
         2,
         {0, 1, 1, 1, 0}},
        {"costs beyond 64 bits",
         {GroupLoad{Cost{1, 0}, 1}, GroupLoad{Cost{0, kAll}, 1}, GroupLoad{Cost{0, 1}, 1}},
         2,
         {0, 1, 1}},
        {"saturated loads still compare",
         {GroupLoad{kMaxCost, 1}, GroupLoad{kMaxCost, 1}, cost(1), cost(1)},
         2,
         {0, 1, 0, 1}},
        {"no groups", {}, 4, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dealGroups(c.groups, c.shards), c.landsIn) << c.name;
    }
}

TEST(ShardPlan, ShardListsAreNamedBesideTheListFile) {
    const struct {
        const char* list;
        std::int32_t shard;
        std::int32_t shards;
        const char* name;
    } cases[] = {
        {"repeat.txt", 3, 16, "repeat.shard-03-of-16.txt"},
        {"repeat.txt", 15, 16, "repeat.shard-15-of-16.txt"},
        {"calrep.txt", 0, 1, "calrep.shard-0-of-1.txt"},
        {"jobs.txt", 7, 100, "jobs.shard-007-of-100.txt"},
        {"jobs", 1, 2, "jobs.shard-1-of-2"},
        {"a.b.lst", 0, 2, "a.b.shard-0-of-2.lst"},
        {"run.d/jobs", 0, 2, "run.d/jobs.shard-0-of-2"},
        {"run.d/.jobs", 0, 2, "run.d/.jobs.shard-0-of-2"},
        {"/abs/dir/repeat.txt", 9, 10, "/abs/dir/repeat.shard-09-of-10.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shardListName(c.list, c.shard, c.shards), c.name);
    }
}

// A list in memory gives the jobs that the list file it stands for gives,
// repeats included, and says where the names ran out.
TEST(ShardPlan, ListInMemoryFollowsTheListFilesRule) {
    const char* lists[] = {
        "3 a b c",     "5 a b",  "2 a b c", "3",  "0 a", "-2 a",
        "4 a\na\nb\n", "1 a",    "x a b",   "",   "2 a b\x1a c",
    };
    for (const char* text : lists) {
        testing::ScratchDir dir;
        dir.write("list.txt", text);
        JobList file(dir.file("list.txt"));
        JobNames names{file.count(), {}};
        std::vector<std::string> expected;
        std::vector<bool> repeated;
        for (std::int32_t i = 0; i < file.count(); ++i) {
            expected.push_back(file.next());
            repeated.push_back(file.repeating());
            if (!file.repeating()) {
                names.names.push_back(expected.back());
            }
        }
        JobList memory(names, "list.txt");
        ASSERT_EQ(memory.count(), file.count()) << text;
        for (std::int32_t i = 0; i < memory.count(); ++i) {
            EXPECT_EQ(memory.next(), expected[i]) << text << " at " << i;
            EXPECT_EQ(memory.repeating(), repeated[i]) << text << " at " << i;
        }
    }
}

}  // namespace
}  // namespace tormil
