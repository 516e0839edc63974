#include "parallel/page_touch.h"

namespace tormil {

void touchPagesOnThreads(WorkerPool& pool, double* data, std::int64_t count) {
    constexpr std::int64_t kStride = 4096 / static_cast<std::int64_t>(sizeof(double));
    if (pool.parts() == 1 || count * static_cast<std::int64_t>(sizeof(double)) < kLeastTouchedBytes) {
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

}  // namespace tormil
