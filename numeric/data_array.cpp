#include "numeric/data_array.h"

#include <cstdlib>

namespace tormil {

namespace {
constexpr std::size_t kLargePage = std::size_t{2} << 20;
}  // namespace

void* allocateLarge(std::size_t bytes) {
#if defined(__linux__)
    void* p = nullptr;
    if (posix_memalign(&p, kLargePage, bytes) != 0) {
        throw std::bad_alloc();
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
