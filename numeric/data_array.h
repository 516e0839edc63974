#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tormil {

// The storage of large arrays: at least kLargeArrayBytes from
// allocateLarge, on 2 MB pages where the system has them (Linux, with
// transparent huge pages not turned off), so that the threads that first
// touch the pages of a large array side by side each fault a few large
// pages instead of taking turns under the page-table lock for hundreds of
// small ones. Throws std::bad_alloc when the memory cannot be had;
// freeLarge takes back what allocateLarge gave.
inline constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;
void* allocateLarge(std::size_t bytes);
void freeLarge(void* p) noexcept;

// An allocator that leaves the elements a vector grows by unset instead of
// zeroing them (any value given is still stored), and puts arrays of
// kLargeArrayBytes or more on large pages.
template <class T>
struct LeftUnset : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = LeftUnset<U>;
    };
    LeftUnset() = default;
    template <class U>
    LeftUnset(const LeftUnset<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > kLargeArrayBytes / sizeof(T)) {
            if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
                throw std::bad_alloc();
            }
            return static_cast<T*>(allocateLarge(n * sizeof(T)));
        }
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n > kLargeArrayBytes / sizeof(T)) {
            freeLarge(p);
        } else {
            std::allocator<T>::deallocate(p, n);
        }
    }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The sample matrices that a data file fills in full before anything reads
// them (teacher inputs and outputs, evaluation inputs), and the result matrix
// that the evaluation fills in full before it is written. Zeroing megabytes
// first would cost a pass over memory, and on a fresh block every page fault
// on one thread instead of on the threads that fill it.
using DataArray = std::vector<double, LeftUnset<double>>;

// The doubles of one cache line. Arrays that threads write side by side start
// on a line of their own, so that no two threads write the same line.
inline constexpr std::size_t kLineDoubles = 64 / sizeof(double);

// The first address at or after p that starts a cache line: storage with
// kLineDoubles doubles more than an array needs can hold it from there.
inline double* onCacheLine(double* p) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t line = (address + 63) & ~std::uintptr_t{63};
    return p + (line - address) / sizeof(double);
}

}  // namespace tormil
