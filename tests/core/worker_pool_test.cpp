// The pool's hand-offs: every part or chunk exactly once per call, chunks
// passed on in order, also when the threads have gone to sleep between calls
// (gaps longer than they poll) and when they are still polling.
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

TEST(WorkerPool, ForEachChunkWorksEachOnceAndPassesThemOnInOrder) {
    for (int parts : {1, 3, 6}) {
        WorkerPool pool(parts);
        for (int call = 0; call < 200; ++call) {
            // Chunk counts above and below the thread count, growing and
            // shrinking between calls.
            const std::int64_t chunks = (call * 37) % 50 + 1;
            std::vector<std::atomic<int>> worked(static_cast<std::size_t>(chunks));
            std::vector<std::int64_t> passed;
            bool passedBeforeWorked = false;
            bool wrongPart = false;
            pool.forEachChunk(
                chunks,
                [&](int part, std::int64_t c) {
                    wrongPart = wrongPart || part < 0 || part >= parts;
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
            ASSERT_FALSE(wrongPart);
            ASSERT_FALSE(passedBeforeWorked) << "parts " << parts << ", call " << call;
            ASSERT_EQ(static_cast<std::int64_t>(passed.size()), chunks);
            for (std::int64_t c = 0; c < chunks; ++c) {
                ASSERT_EQ(passed[static_cast<std::size_t>(c)], c);
                ASSERT_EQ(worked[static_cast<std::size_t>(c)].load(), 1);
            }
            pause(call);
        }
    }
}

}  // namespace
}  // namespace tormil
