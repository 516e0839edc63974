#include "job/memory_limit.h"

#include <limits>
#include <new>

#include "job/job_messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tormil {

std::uint64_t physicalMemoryBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
#endif
}

bool fitsInMemory(std::uint64_t doubles) {
    // More than 2^58 doubles cannot even be counted in bytes.
    if (doubles > (std::uint64_t{1} << 58)) {
        return false;
    }
    const std::uint64_t limit = physicalMemoryBytes();
    return limit == 0 || doubles * sizeof(double) <= limit;
}

void ArrayTally::add(std::int64_t count) {
    const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - doubles_;
    doubles_ = n > room ? std::numeric_limits<std::uint64_t>::max() : doubles_ + n;
}

void ArrayTally::add(std::int32_t rows, std::int32_t columns) {
    add(std::int64_t{rows} * std::int64_t{columns});
}

bool jobArraysFit(std::uint64_t doubles) {
    return doubles <= kMaxJobDoubles && fitsInMemory(doubles);
}

std::uint64_t jobOverheadBytes(int threads) {
    // A reading window of 2 MiB and a few buffers of 64 KiB, and 1 MiB of
    // stack a thread.
    constexpr std::uint64_t kBuffers = std::uint64_t{4} << 20;
    constexpr std::uint64_t kStack = std::uint64_t{1} << 20;
    return kBuffers + kStack * static_cast<std::uint64_t>(threads > 0 ? threads : 1);
}

JobStatus allocateJobArrays(std::uint64_t doubles, const std::function<void()>& size,
                            const std::function<void()>& release, std::string_view jobFile,
                            TextWriter& console) {
    if (!jobArraysFit(doubles)) {
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    try {
        size();
    } catch (const std::bad_alloc&) {
        release();
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

}  // namespace tormil
