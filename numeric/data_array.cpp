#include "numeric/data_array.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tormil {

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

void* allocateLarge(std::size_t bytes) {
#if defined(__linux__)
    // Aligned to a large page, and advised to be backed by large pages; the
    // part after the last whole large page stays on small ones, so nothing
    // is touched beyond the array. Where the advice is not taken (large
    // pages turned off), the memory is the same, on small pages.
    void* p = nullptr;
    if (posix_memalign(&p, kLargePage, bytes) != 0) {
        throw std::bad_alloc();
    }
    const std::size_t whole = bytes / kLargePage * kLargePage;
    if (whole > 0) {
        madvise(p, whole, MADV_HUGEPAGE);
    }
    return p;
#else
    return ::operator new(bytes);
#endif
}

void freeLarge(void* p) noexcept {
#if defined(__linux__)
    std::free(p);
#else
    ::operator delete(p);
#endif
}

}  // namespace tormil
