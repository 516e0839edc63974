// The pool's hand-offs: every part or chunk exactly once per call, chunks
// passed on in order, also when the threads have gone to sleep between calls
// (gaps longer than they poll) and when they are still polling.
#include "parallel/thread_budget.h"
#include "parallel/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tormil {
namespace {

// Between calls: none, or long enough that every worker sleeps.
void pause(int call) {
    if (call % 7 == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(WorkerPool, RunCallsEveryPartOncePerCall) {
    for (int parts : {1, 2, 5}) {
        WorkerPool pool(parts);
        ASSERT_EQ(pool.parts(), parts);
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(parts));
        for (int call = 1; call <= 300; ++call) {
            pool.run([&](int part) {
                // Now and then a worker outlasts the caller's polling, so
                // that the caller sleeps until the last one finishes.
                if (call % 11 == 5 && part == parts - 1 && part != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                calls[static_cast<std::size_t>(part)].fetch_add(1);
            });
            for (int p = 0; p < parts; ++p) {
                ASSERT_EQ(calls[static_cast<std::size_t>(p)].load(), call)
                    << "parts " << parts << ", part " << p;
            }
            pause(call);
        }
    }
}

// One forEachChunk call, checked: every chunk worked once, by a valid part,
// and passed on in order after it was worked.
void expectChunksOnceInOrder(WorkerPool& pool, std::int64_t chunks, const std::string& what) {
    const int parts = pool.parts();
    std::vector<std::atomic<int>> worked(static_cast<std::size_t>(chunks));
    std::vector<std::int64_t> passed;
    bool passedBeforeWorked = false;
    std::atomic<bool> wrongPart{false};
    pool.forEachChunk(
        chunks,
        [&](int part, std::int64_t c) {
            if (part < 0 || part >= parts) {
                wrongPart = true;
            }
            if (c % 5 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            worked[static_cast<std::size_t>(c)].fetch_add(1);
        },
        [&](std::int64_t c) {
            passedBeforeWorked =
                passedBeforeWorked || worked[static_cast<std::size_t>(c)].load() != 1;
            passed.push_back(c);
        });
    ASSERT_FALSE(wrongPart.load()) << what;
    ASSERT_FALSE(passedBeforeWorked) << what;
    ASSERT_EQ(static_cast<std::int64_t>(passed.size()), chunks) << what;
    for (std::int64_t c = 0; c < chunks; ++c) {
        ASSERT_EQ(passed[static_cast<std::size_t>(c)], c) << what;
        ASSERT_EQ(worked[static_cast<std::size_t>(c)].load(), 1) << what;
    }
}

TEST(WorkerPool, ForEachChunkWorksEachOnceAndPassesThemOnInOrder) {
    for (int parts : {1, 3, 6}) {
        WorkerPool pool(parts);
        for (int call = 0; call < 200; ++call) {
            // Chunk counts above and below the thread count, growing and
            // shrinking between calls.
            expectChunksOnceInOrder(pool, (call * 37) % 50 + 1,
                                    "parts " + std::to_string(parts) + ", call " +
                                        std::to_string(call));
            pause(call);
        }
    }
}

// Many more threads than processors: most workers come to a call late or
// not at all, and calls of both kinds follow one another on the same pool.
// A late worker must neither be waited for nor touch a call that is over,
// and every run still has every part.
TEST(WorkerPool, LateWorkersAndMixedCalls) {
    const int parts = 4 * processorCount() + 3;
    WorkerPool pool(parts);
    std::vector<std::atomic<int>> ran(static_cast<std::size_t>(parts));
    for (int call = 0; call < 300; ++call) {
        if (call % 3 == 2) {
            pool.run([&](int part) { ran[static_cast<std::size_t>(part)].fetch_add(1); });
            for (int p = 0; p < parts; ++p) {
                ASSERT_EQ(ran[static_cast<std::size_t>(p)].load(), call / 3 + 1) << "part " << p;
            }
        } else {
            expectChunksOnceInOrder(pool, call % 40 + 1, "call " + std::to_string(call));
        }
    }
}

}  // namespace
}  // namespace tormil
