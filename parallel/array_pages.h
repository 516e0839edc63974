#pragma once

#include <cstddef>
#include <cstdint>

#include "parallel/worker_pool.h"

namespace tormil {

// The pages of a large array, faulted in or handed back on all of the pool's
// threads, each thread a share of consecutive pages. Arrays under
// kLeastSharedBytes, and pools of one part, are left to the ordinary way:
// their pages cost less than the hand-out.
inline constexpr std::int64_t kLeastSharedBytes = std::int64_t{16} << 20;

// Takes the first-touch page faults of a fresh array that is about to be
// written whole: stores 0.0 into one element of every 4096 bytes of
// [data, data + count), so those elements hold 0.0 afterwards and the
// others keep their values.
//
// Why: threads that write side by side into the same few megabytes of a
// fresh array (as the readers' pieces of one window of a file do) fault
// their pages in one after another, since every fault takes the lock of
// the page table that maps those megabytes; shares far apart fault under
// different locks at once.
void touchPagesOnThreads(WorkerPool& pool, double* data, std::int64_t count);

// Hands the whole pages inside [data, data + bytes) back to the system
// (Linux: madvise MADV_DONTNEED) before the array is freed; what the array
// held is lost. Elsewhere, and where the system refuses, it does nothing and
// freeing takes them back as before.
//
// Why: freeing hundreds of megabytes takes its pages back one after another
// on the freeing thread (about 0.15 s for 640 MB here, as long as the
// evaluation of two million samples on fifteen threads).
void releasePagesOnThreads(WorkerPool& pool, void* data, std::size_t bytes);

}  // namespace tormil
