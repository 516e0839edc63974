#pragma once

#include <cstdint>

#include "parallel/worker_pool.h"

namespace tormil {

// Takes the first-touch page faults of a fresh array that is about to be
// written whole on the pool's threads, each thread a share of consecutive
// pages: it stores 0.0 into one element of every 4096 bytes of
// [data, data + count), so those elements hold 0.0 afterwards and the
// others keep their values.
//
// Why: threads that write side by side into the same few megabytes of a
// fresh array (as the readers' pieces of one window of a file do) fault
// their pages in one after another, since every fault takes the lock of
// the page table that maps those megabytes; shares far apart fault under
// different locks at once. Arrays under kLeastTouchedBytes, and pools of
// one part, are left alone: their faults cost less than the hand-out.
inline constexpr std::int64_t kLeastTouchedBytes = std::int64_t{16} << 20;
void touchPagesOnThreads(WorkerPool& pool, double* data, std::int64_t count);

}  // namespace tormil
