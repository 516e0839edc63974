/*
 * Works out what memory a job costs and what the system can give, and lets a job's arrays be
 * allocated only when their total passes both the fixed cap and the physical size. ArrayTally adds
 * element counts without wrapping, and allocateJobArrays checks such a total through jobArraysFit
 * before it lets the caller size anything. The thread and buffer costs build on one another, from
 * stackReserve up to jobOverheadBytes. Both the physical size and the control group figure use 0
 * for "not known", so a caller must not read it as "no memory left".
 */
#include "job/memory_limit.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>

#include "job/job_messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tormil {

std::uint64_t physicalMemoryBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // The call fails unless the structure states its own size first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which the casts below would turn into a huge size.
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
    // An unknown size refuses nothing. The product is at most 2^58 * 8 = 2^61, so it cannot wrap.
    return limit == 0 || doubles * sizeof(double) <= limit;
}

void ArrayTally::add(std::int64_t count) {
    const std::uint64_t n = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    // Comparing with the room left avoids forming a sum that could wrap: with 5 left, adding 6
    // sets the maximum. A negative count adds nothing.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - doubles_;
    doubles_ = n > room ? std::numeric_limits<std::uint64_t>::max() : doubles_ + n;
}

void ArrayTally::add(std::int32_t rows, std::int32_t columns) {
    // Widened before multiplying: 65536 x 65536 is 2^32, too large for 32 bits.
    add(std::int64_t{rows} * std::int64_t{columns});
}

bool jobArraysFit(std::uint64_t doubles) {
    return doubles <= kMaxJobDoubles && fitsInMemory(doubles);
}

std::uint64_t jobOverheadBytes(int threads) {
    // A reading window of 2 MiB and a few buffers of 64 KiB, and the stack
    // of each thread.
    constexpr std::uint64_t kBuffers = std::uint64_t{4} << 20;
    // A count of zero or less is charged as one thread. Four threads at 1 MiB each give 4 + 4 = 8
    // MiB.
    return kBuffers + threadBytes() * static_cast<std::uint64_t>(threads > 0 ? threads : 1);
}

namespace {

bool addressSpaceLimited() {
#ifdef _WIN32
    return false;
#else
    rlimit limit{};
    // Only the soft limit counts, and a failed query is taken as no limit.
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#endif
}

// The stack a new thread reserves, its guard page included.
std::uint64_t stackReserve() {
    // 8 MiB stands unless glibc reports its own default below.
    std::uint64_t bytes = std::uint64_t{8} << 20;
#if defined(__GLIBC__)
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attributes) == 0) {
        if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0) {
            bytes = size;
        }
        pthread_attr_destroy(&attributes);
    }
#endif
#ifndef _WIN32
    const long page = sysconf(_SC_PAGESIZE);
    bytes += page > 0 ? static_cast<std::uint64_t>(page) : 4096;
#endif
    return bytes;
}

}  // namespace

std::uint64_t threadBytes() {
    return addressSpaceLimited() ? stackReserve() : std::uint64_t{1} << 20;
}

std::uint64_t ownThreadBytes() {
    std::uint64_t bytes = threadBytes();
#if defined(__GLIBC__)
    // glibc's arena for a thread: HEAP_MAX_SIZE, twice its largest mmap
    // threshold.
    if (addressSpaceLimited()) {
        // With an 8-byte long this is 2 * 4 MiB * 8 = 64 MiB.
        bytes += std::uint64_t{2} * (std::uint64_t{4} << 20) * sizeof(long);
    }
#endif
    return bytes;
}

namespace {

// The next word of in as a count; false when it is none ("max", or no
// word at all).
bool nextCount(std::istream& in, std::uint64_t& value) {
    std::string word;
    if (!(in >> word)) {
        return false;
    }
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be digits that fit: "12x" stops early, and a number past 64 bits gives
    // an error.
    return error == std::errc() && end == word.data() + word.size();
}

bool readCount(const std::string& name, std::uint64_t& value) {
    std::ifstream in(name);
    return nextCount(in, value);
}

// The value of key in a memory.stat file, 0 when it has none.
std::uint64_t statValue(const std::string& name, std::string_view key) {
    std::ifstream in(name);
    std::string word;
    std::uint64_t value = 0;
    while (in >> word) {
        // Whole words are compared, so "inactive_file" does not match "total_inactive_file".
        if (word == key && nextCount(in, value)) {
            return value;
        }
    }
    return 0;
}

}  // namespace

std::uint64_t controlGroupMemoryLeft(const std::string& membership, const std::string& root) {
    // A limit this large is the kernel's way of saying there is none.
    constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;
    std::uint64_t least = 0;
    // From the process's cgroup up to the hierarchy's root.
    const auto consider = [&](const std::string& top, const std::string& path, const char* max,
                              const char* usage, std::string_view inactiveKey) {
        std::string directory = top + (path == "/" ? "" : path);
        while (!directory.empty() && directory.back() == '/') {
            directory.pop_back();
        }
        // Climbs one directory at a time and ends after top itself: for path /a/b it looks at
        // top/a/b, top/a, then top. A parent's limit can be tighter than the group's own.
        for (;;) {
            std::uint64_t limit = 0;
            std::uint64_t used = 0;
            // A level counts only when both files hold numbers, so "max" or a missing file skips
            // it and the climb goes on.
            if (readCount(directory + "/" + max, limit) && limit < kNoLimit &&
                readCount(directory + "/" + usage, used)) {
                const std::uint64_t inactive = statValue(directory + "/memory.stat", inactiveKey);
                used = used > inactive ? used - inactive : 0;
                // A group with nothing left gives 1, since 0 would mean no limit: limit 100, used
                // 130 and inactive 20 leave 110 in use, hence 1.
                const std::uint64_t left = limit > used ? limit - used : 1;
                if (least == 0 || left < least) {
                    least = left;
                }
            }
            const std::size_t cut = directory.rfind('/');
            if (directory.size() <= top.size() || cut == std::string::npos || cut < top.size()) {
                break;
            }
            directory.resize(cut);
        }
    };
    std::istringstream lines(membership);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        // Fields are number:controllers:path. Only the first two colons split, so a path may hold
        // colons itself.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // Version 2: mounted at the root, or beside version 1 as "unified".
            for (const std::string& top : {root, root + "/unified"}) {
                if (std::ifstream(top + "/cgroup.controllers")) {
                    consider(top, path, "memory.max", "memory.current", "inactive_file");
                }
            }
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            consider(root + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                     "total_inactive_file");
        }
    }
    return least;
}

std::uint64_t controlGroupMemoryLeft() {
#ifdef __linux__
    std::ifstream in("/proc/self/cgroup");
    const std::string membership((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    return controlGroupMemoryLeft(membership, "/sys/fs/cgroup");
#else
    return 0;
#endif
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
        // Whatever size() had already allocated is given back before the message is written. Other
        // exceptions pass through to the caller.
        release();
        reportArraysTooLarge(console, jobFile);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

}  // namespace tormil
