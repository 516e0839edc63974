#include "parallel/array_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tormil {
namespace {

constexpr std::uint64_t kPageBytes = 4096;

bool worthSharing(const WorkerPool& pool, std::uint64_t bytes) {
    return pool.parts() > 1 && bytes >= static_cast<std::uint64_t>(kLeastSharedBytes);
}

}  // namespace

void touchPagesOnThreads(WorkerPool& pool, double* data, std::int64_t count) {
    constexpr std::int64_t kStride = static_cast<std::int64_t>(kPageBytes / sizeof(double));
    if (count <= 0 || !worthSharing(pool, static_cast<std::uint64_t>(count) * sizeof(double))) {
        return;
    }
    // Stores kStride elements apart touch every page of 4096 bytes or more
    // that the array covers, however it is aligned. Each part's share starts
    // on a multiple of kStride, so no page is touched twice.
    const std::int64_t strides = (count + kStride - 1) / kStride;
    const std::int64_t parts = pool.parts();
    pool.run([=](int part) {
        const std::int64_t first = strides * part / parts;
        const std::int64_t last = strides * (part + 1) / parts;
        for (std::int64_t s = first; s < last; ++s) {
            data[s * kStride] = 0.0;
        }
    });
}

void releasePagesOnThreads(WorkerPool& pool, void* data, std::size_t bytes) {
#if defined(__linux__)
    if (data == nullptr || !worthSharing(pool, bytes)) {
        return;
    }
    // The whole pages inside the array, in shares of whole pages.
    const std::uint64_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uint64_t first = (start + kPageBytes - 1) / kPageBytes;
    const std::uint64_t end = (start + bytes) / kPageBytes;
    if (end <= first) {
        return;
    }
    const std::uint64_t pages = end - first;
    const std::uint64_t parts = static_cast<std::uint64_t>(pool.parts());
    pool.run([=](int part) {
        const std::uint64_t from = first + pages * static_cast<std::uint64_t>(part) / parts;
        const std::uint64_t to = first + pages * (static_cast<std::uint64_t>(part) + 1) / parts;
        if (to > from) {
            // A refusal leaves the pages to the free that follows.
            static_cast<void>(madvise(reinterpret_cast<void*>(from * kPageBytes),
                                      (to - from) * kPageBytes, MADV_DONTNEED));
        }
    });
#else
    static_cast<void>(pool);
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

}  // namespace tormil
