// The default thread count: the processors this process may use.
#include "parallel/thread_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace tormil {
namespace {

TEST(ThreadBudget, ACgroupQuotaGrantsItsProcessorsRoundedUp) {
    const struct {
        const char* line;
        std::optional<int> processors;
    } cases[] = {
        {"max 100000", std::nullopt},    // no quota
        {"200000 100000", 2},
        {"150000 100000", 2},            // one and a half: the half counts
        {"50000 100000", 1},
        {"1000 100000", 1},
        {"1600000 100000", 16},
        {"0 100000", std::nullopt},
        {"-1 100000", std::nullopt},
        {"200000", std::nullopt},
        {"", std::nullopt},
        {"200000 0", std::nullopt},
        {"2e5 100000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quotaProcessors(c.line), c.processors) << '"' << c.line << '"';
    }
}

#ifdef __linux__
// The affinity mask this test process was started with bounds the count
// (so that under taskset -c 0,1 it is at most 2).
TEST(ThreadBudget, TheProcessorCountIsNoMoreThanTheAffinityMaskAllows) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int allowed = CPU_COUNT(&set);
    EXPECT_GE(processorCount(), 1);
    EXPECT_LE(processorCount(), allowed);
    EXPECT_LE(processorCount(), static_cast<int>(std::thread::hardware_concurrency()));
}
#endif

TEST(ThreadBudget, TheThreadsAreATotalSharedAmongTheJobsAtOnce) {
    const struct {
        ThreadDemand demand;
        int threads;
    } cases[] = {
        {{8, 8, 1'000'000, 1}, 1},   // --jobs 8 --threads 8: one each
        {{8, 2, 1'000'000, 1}, 4},
        {{8, 1, 1'000'000, 1}, 8},
        {{8, 1, 3, 1}, 3},           // no more than the work is worth
        {{8, 1, 1'000'000, 1, 5}, 5},  // nor than its pieces
        {{3, 8, 1'000'000, 1}, 1},   // never none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threadBudget(c.demand), c.threads)
            << c.demand.allowed << " threads shared by " << c.demand.sharedBy;
    }
}

}  // namespace
}  // namespace tormil
