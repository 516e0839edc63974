// The memory jobs may hold at once: what is taken and given back, and the
// limit a control group sets, read from a tree of files laid out as the
// kernel lays out /sys/fs/cgroup.
#include "job/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "job/memory_limit.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace tormil {
namespace {

using testing::ScratchDir;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(MemoryBudget, TryTakeTakesOnlyWhatIsFreeNow) {
    MemoryBudget budget(100 * kMiB);
    const auto never = [] { return false; };
    EXPECT_TRUE(budget.tryTake(60 * kMiB));
    EXPECT_FALSE(budget.tryTake(50 * kMiB));   // 40 are free
    EXPECT_FALSE(budget.tryTake(101 * kMiB));  // more than the whole
    EXPECT_TRUE(budget.tryTake(40 * kMiB));
    budget.giveBack(60 * kMiB);
    EXPECT_EQ(budget.take(60 * kMiB, never), MemoryBudget::Taken::yes);
    EXPECT_EQ(budget.take(101 * kMiB, never), MemoryBudget::Taken::tooLarge);
    // Full: a take waits, and a stop ends the wait.
    EXPECT_EQ(budget.take(kMiB, [] { return true; }), MemoryBudget::Taken::stopped);
    EXPECT_FALSE(budget.tryTake(kMiB));
    // No limit: everything is free.
    MemoryBudget unlimited(0);
    EXPECT_TRUE(unlimited.tryTake(std::uint64_t{1} << 60));
}

#ifndef _WIN32
// Where the address space is limited, a thread costs all the stack it
// reserves, and a job's thread of its own the allocator's arena besides;
// otherwise only the stack it uses.
TEST(MemoryLimit, UnderAnAddressSpaceLimitAThreadCostsAllItReserves) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit unlimited = saved;
    unlimited.rlim_cur = RLIM_INFINITY;
    if (saved.rlim_max != RLIM_INFINITY || setrlimit(RLIMIT_AS, &unlimited) != 0) {
        GTEST_SKIP() << "the address space of this process cannot be unlimited";
    }
    const std::uint64_t used = threadBytes();
    const std::uint64_t ownUsed = ownThreadBytes();
    // A limit far above anything this process maps.
    rlimit limited = saved;
    limited.rlim_cur = rlim_t{1} << 62;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const std::uint64_t reserved = threadBytes();
    const std::uint64_t ownReserved = ownThreadBytes();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

    EXPECT_EQ(used, kMiB);
    EXPECT_EQ(ownUsed, used);
    pthread_attr_t attributes;
    std::size_t stack = 0;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_GT(reserved, stack);
#if defined(__GLIBC__) && defined(__LP64__)
    EXPECT_EQ(ownReserved, reserved + 64 * kMiB);
#else
    EXPECT_GE(ownReserved, reserved);
#endif
    EXPECT_EQ(jobOverheadBytes(3) - jobOverheadBytes(2), used);
}
#endif

// A cgroup tree of the given files under root: each pair is a path under
// root and its text.
void layOut(const ScratchDir& root,
            const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, text] : files) {
        std::filesystem::create_directories((root.path() / path).parent_path());
        root.write(path, text);
    }
}

TEST(ControlGroupMemory, TheTightestLimitOnTheWayUpLessWhatIsInUse) {
    const std::string v1 = "12:pids:/a\n4:memory:/jobs/batch\n1:cpu:/a\n";
    const std::string v2 = "0::/jobs/batch\n";
    const struct {
        const char* what;
        std::string membership;
        std::vector<std::pair<std::string, std::string>> files;
        std::uint64_t left;
    } cases[] = {
        {"version 2: its own limit, less what is in use but the droppable cache", v2,
         {{"cgroup.controllers", "cpu memory\n"},
          {"jobs/batch/memory.max", "1073741824\n"},
          {"jobs/batch/memory.current", "209715200\n"},
          {"jobs/batch/memory.stat", "anon 100\nfile 104857600\ninactive_file 104857600\n"}},
         1073741824 - 104857600},
        {"version 2: a parent's tighter limit counts", v2,
         {{"cgroup.controllers", "memory\n"},
          {"jobs/batch/memory.max", "max\n"},
          {"jobs/batch/memory.current", "0\n"},
          {"jobs/memory.max", "536870912\n"},
          {"jobs/memory.current", "268435456\n"}},
         268435456},
        {"version 2 beside version 1, under unified", v2,
         {{"unified/cgroup.controllers", "memory\n"},
          {"unified/jobs/batch/memory.max", "8388608\n"},
          {"unified/jobs/batch/memory.current", "4194304\n"}},
         4194304},
        {"version 2 with no limit anywhere", v2,
         {{"cgroup.controllers", "memory\n"},
          {"jobs/batch/memory.max", "max\n"},
          {"jobs/batch/memory.current", "1000\n"}},
         0},
        {"version 1: the memory controller's limit", v1,
         {{"memory/jobs/batch/memory.limit_in_bytes", "2147483648\n"},
          {"memory/jobs/batch/memory.usage_in_bytes", "1073741824\n"},
          {"memory/jobs/batch/memory.stat", "inactive_file 5\ntotal_inactive_file 536870912\n"}},
         2147483648 - 536870912},
        {"version 1 says no limit with a huge one", v1,
         {{"memory/jobs/batch/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/jobs/batch/memory.usage_in_bytes", "1073741824\n"}},
         0},
        {"a group already over its limit leaves a byte, not a wrapped count", v2,
         {{"cgroup.controllers", "memory\n"},
          {"jobs/batch/memory.max", "1000\n"},
          {"jobs/batch/memory.current", "5000\n"}},
         1},
        {"nothing to read", v2, {}, 0},
    };
    for (const auto& c : cases) {
        ScratchDir root;
        layOut(root, c.files);
        EXPECT_EQ(controlGroupMemoryLeft(c.membership, root.path().string()), c.left) << c.what;
    }
}

}  // namespace
}  // namespace tormil
