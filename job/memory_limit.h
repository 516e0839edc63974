#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "job/job_status.h"
#include "text/text_writer.h"

namespace tormil {

// The machine's physical memory in bytes, or 0 when it cannot be told. Jobs
// whose arrays would need more than this are refused before anything is
// allocated, instead of paging the machine to a halt.
std::uint64_t physicalMemoryBytes();

// True when arrays of the given total number of doubles may be allocated.
bool fitsInMemory(std::uint64_t doubles);

// The element counts of one job's arrays added up. Every count in a job file
// is a 32-bit signed integer, so an array is a product of at most two of
// them and holds fewer than 2^62 elements; the sum saturates instead of
// wrapping, so that no choice of counts can make a huge job look small.
class ArrayTally {
  public:
    // One array of count elements.
    void add(std::int64_t count);
    // An array of rows x columns elements (both non-negative).
    void add(std::int32_t rows, std::int32_t columns);
    std::uint64_t doubles() const { return doubles_; }

  private:
    std::uint64_t doubles_ = 0;
};

// The most doubles one job may hold in all: 2^28, 2 GiB. Jobs are small
// networks typed by hand, and one asking for more has a mistake in its counts
// (a count near 2^31, or a product of counts beyond it); it is refused at
// once instead of spending minutes filling gigabytes, and no index into a
// job's arrays comes near the 32-bit range.
inline constexpr std::uint64_t kMaxJobDoubles = std::uint64_t{1} << 28;

// True when a job whose arrays hold doubles elements in all may be
// allocated: no more than kMaxJobDoubles and no more than physical memory.
bool jobArraysFit(std::uint64_t doubles);

// What any job takes besides its arrays, on the given number of threads:
// the stacks of its threads (threadBytes each), the buffers of its readers
// and writers.
std::uint64_t jobOverheadBytes(int threads);

// What one thread costs the memory a batch may have: where the process's
// address space is limited (RLIMIT_AS), all of the stack it reserves (the
// system's default thread stack and its guard page), as that counts against
// the limit untouched; otherwise the part of it that a job's thread really
// uses, 1 MiB.
std::uint64_t threadBytes();

// What a job run on a thread of its own (ahead of its turn) costs besides
// what the job itself takes: that thread's stack, and where the address
// space is limited, the arena the C library's allocator reserves for such a
// thread when it first allocates (64 MiB with glibc on a 64-bit system),
// which it keeps for the threads after it.
std::uint64_t ownThreadBytes();

// What the process's control groups let it have besides what their members
// hold now: the least, over its memory cgroup and each one above it that
// sets a limit, of the limit (memory.max, or memory.limit_in_bytes under
// version 1) less the memory in use (memory.current or
// memory.usage_in_bytes, less the page cache that can be dropped,
// inactive_file). 0 when none sets a limit or nothing can be read.
// membership is the text of /proc/self/cgroup and root the directory the
// hierarchies are mounted under (/sys/fs/cgroup), given by the caller so
// that a test can give a tree of its own.
std::uint64_t controlGroupMemoryLeft(const std::string& membership, const std::string& root);
// The same for this process, on Linux; 0 elsewhere.
std::uint64_t controlGroupMemoryLeft();

// Sizes a job's arrays: refuses at once, naming the job file, when their
// tally of doubles is more than jobArraysFit allows; otherwise calls size(),
// and when the system refuses the memory (std::bad_alloc), calls release()
// and fails the same way. Nothing else is reported.
JobStatus allocateJobArrays(std::uint64_t doubles, const std::function<void()>& size,
                            const std::function<void()>& release, std::string_view jobFile,
                            TextWriter& console);

}  // namespace tormil
