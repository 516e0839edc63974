// An array's pages on the pool's threads: faulting in stores zeros exactly
// at one element per 4096 bytes and nowhere else; handing back clears the
// whole pages inside the array and leaves the partial ones at its ends as
// they were; small arrays and pools of one part are left alone.
#include "parallel/array_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tormil {
namespace {

constexpr std::int64_t kPageDoubles = 4096 / sizeof(double);
constexpr std::int64_t kLarge = kLeastSharedBytes / static_cast<std::int64_t>(sizeof(double));

// Every element i holds i + 1, never 0.
std::vector<double> numbered(std::int64_t n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        v[static_cast<std::size_t>(i)] = static_cast<double>(i + 1);
    }
    return v;
}

struct Case {
    int parts;
    std::int64_t offset;  // elements from the vector's start
    std::int64_t count;
    bool shared;          // expected to be worked on at all
};

const Case kCases[] = {
    {3, 0, kLarge, true},
    {3, 5, kLarge + 123, true},           // not on a page, an odd tail
    {5, 1, kLarge + 7 * kPageDoubles, true},
    {1, 0, kLarge, false},                // one part: the ordinary way
    {3, 0, kLarge - 1, false},            // under the least size
};

std::string describe(const Case& c) {
    return "parts " + std::to_string(c.parts) + ", offset " + std::to_string(c.offset) +
           ", count " + std::to_string(c.count);
}

TEST(ArrayPages, TouchStoresZerosOnePerPageAndNothingElse) {
    for (const Case& c : kCases) {
        WorkerPool pool(c.parts);
        std::vector<double> v = numbered(c.offset + c.count);
        double* const data = v.data() + c.offset;
        touchPagesOnThreads(pool, data, c.count);
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < c.count; ++i) {
            const double expected = c.shared && i % kPageDoubles == 0
                                        ? 0.0
                                        : static_cast<double>(c.offset + i + 1);
            wrong += data[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << describe(c);
        for (std::int64_t i = 0; i < c.offset; ++i) {
            ASSERT_EQ(v[static_cast<std::size_t>(i)], static_cast<double>(i + 1)) << describe(c);
        }
    }
}

TEST(ArrayPages, ReleaseClearsTheWholePagesInsideAndKeepsTheEnds) {
    for (const Case& c : kCases) {
        WorkerPool pool(c.parts);
        std::vector<double> v = numbered(c.offset + c.count + kPageDoubles);
        double* const data = v.data() + c.offset;
        releasePagesOnThreads(pool, data, static_cast<std::size_t>(c.count) * sizeof(double));
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
        const std::uintptr_t end = start + static_cast<std::uintptr_t>(c.count) * sizeof(double);
        std::int64_t cleared = 0;
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.size()); ++i) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(v.data() + i);
            const std::uintptr_t page = at / 4096 * 4096;
            const double value = v[static_cast<std::size_t>(i)];
            // Only Linux hands pages back; elsewhere every value stays.
#if defined(__linux__)
            const bool clears = c.shared && page >= start && page + 4096 <= end;
#else
            const bool clears = false;
            (void)page;
            (void)end;
#endif
            cleared += value == 0.0 ? 1 : 0;
            wrong += value != (clears ? 0.0 : static_cast<double>(i + 1)) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << describe(c) << ", " << cleared << " cleared";
    }
}

}  // namespace
}  // namespace tormil
