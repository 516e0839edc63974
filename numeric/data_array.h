#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tormil {

// The storage of large arrays: at least kLargeArrayBytes from
// allocateLarge, aligned to a 2 MB page, so that a system that backs all
// memory with large pages where it can (Linux's transparent huge pages set
// to "always") can back all of the array but its tail so. They are not asked
// for: on a virtual machine a fresh large page can cost several times as much
// to fault as its small pages (the host may have to back it first), on one
// thread and on many, which outweighs the fewer faults. Throws
// std::bad_alloc when the memory cannot be had; freeLarge takes back what
// allocateLarge gave.
inline constexpr std::size_t kLargeArrayBytes = std::size_t{4} << 20;
void* allocateLarge(std::size_t bytes);
void freeLarge(void* p) noexcept;

// An allocator that leaves the elements a vector grows by unset instead of
// zeroing them (any value given is still stored), and takes arrays of
// kLargeArrayBytes or more from allocateLarge.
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
