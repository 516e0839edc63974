/*
 * Works out how many threads a piece of work should get. threadBudget takes the smallest of the
 * processors available, the work at hand and the number of pieces, and asks processorCount when
 * the caller sets no limit. That count is measured once, from the process's affinity and, on
 * Linux, its cgroup quotas, with the hardware's count as the fallback. A source that cannot be
 * read gives no limit rather than an error.
 */
#include "parallel/thread_budget.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace tormil {
namespace {

#ifdef __linux__

// A file that is missing or empty gives an empty string, which integer and quotaProcessors both
// turn into no value.
std::string firstLine(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "re");
    if (file == nullptr) {
        return {};
    }
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The whole text must be a number: "100000" is accepted, while "12x" and an empty text are not.
std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int affinityProcessors() {
    // The call fails when the set is smaller than the kernel's own, so larger sets are tried:
    // 1024, 4096, 16384, then 65536 processors. If none does, 0 tells measureProcessors that the
    // affinity is unknown.
    for (int size = 1024; size <= (1 << 16); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) {
            return 0;
        }
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) {
            return count;
        }
    }
    return 0;
}

// The smallest quota along the process's cgroup and its ancestors.
std::optional<int> cgroupProcessors() {
    std::FILE* file = std::fopen("/proc/self/cgroup", "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<int> least;
    const auto take = [&](std::optional<int> n) {
        if (n && (!least || *n < *least)) {
            least = n;
        }
    };
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        // "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
        std::string line = buffer;
        while (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        const std::size_t first = line.find(':');
        // Without a first colon, npos + 1 wraps to 0 and the search is still well defined; the
        // test below then drops the line.
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool v2 = controllers.empty();
        // Looks for cpu as a whole entry of the comma-separated list: "cpu,cpuacct" and
        // "cpuacct,cpu" match, "cpuset" does not.
        const bool v1cpu = controllers == "cpu" || controllers.find("cpu,") == 0 ||
                           controllers.find(",cpu,") != std::string::npos ||
                           (controllers.size() > 4 &&
                            controllers.compare(controllers.size() - 4, 4, ",cpu") == 0);
        if (!v2 && !v1cpu) {
            continue;
        }
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        // Walks from the process's own group up to the root, since a quota on an ancestor binds
        // its descendants too: "/a/b", then "/a", then "/".
        for (;;) {
            const std::string dir = root + (path == "/" ? "" : path);
            if (v2) {
                take(quotaProcessors(firstLine(dir + "/cpu.max")));
            } else {
                const auto quota = integer(firstLine(dir + "/cpu.cfs_quota_us"));
                const auto period = integer(firstLine(dir + "/cpu.cfs_period_us"));
                // A v1 quota of -1 means no limit and is passed over here.
                if (quota && period && *quota > 0 && *period > 0) {
                    take(static_cast<int>((*quota + *period - 1) / *period));
                }
            }
            if (path.empty() || path == "/") {
                break;
            }
            const std::size_t cut = path.rfind('/');
            path = cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
        }
    }
    std::fclose(file);
    return least;
}

#endif

int measureProcessors() {
    int count = 0;
#ifdef _WIN32
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        // Clears the lowest set bit each time, so the loop runs once per processor in the mask.
        for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) {
            ++count;
        }
    }
#elif defined(__linux__)
    count = affinityProcessors();
    // Both limits hold at once, so the smaller one counts; with the affinity unknown, the quota
    // stands alone.
    if (const std::optional<int> quota = cgroupProcessors(); quota && count > 0) {
        count = std::min(count, *quota);
    } else if (quota) {
        count = *quota;
    }
#endif
    if (count <= 0) {
        // May return 0 when the number is not known, which then counts as one processor.
        const unsigned n = std::thread::hardware_concurrency();
        count = n == 0 ? 1 : static_cast<int>(n);
    }
    return std::max(count, 1);
}

}  // namespace

// Reads "QUOTA PERIOD" and rounds up: "150000 100000" gives 2, "50000 100000" gives 1. "max
// 100000", the form for no limit, has no number in front and gives no value.
std::optional<int> quotaProcessors(std::string_view cpuMax) {
    const std::size_t blank = cpuMax.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t quota = 0;
    std::int64_t period = 0;
    const std::string_view q = cpuMax.substr(0, blank);
    const std::string_view p = cpuMax.substr(blank + 1);
    const auto rq = std::from_chars(q.data(), q.data() + q.size(), quota);
    const auto rp = std::from_chars(p.data(), p.data() + p.size(), period);
    if (rq.ec != std::errc() || rq.ptr != q.data() + q.size() || rp.ec != std::errc() ||
        rp.ptr != p.data() + p.size() || quota <= 0 || period <= 0) {
        return std::nullopt;
    }
    return static_cast<int>(std::max<std::int64_t>(1, (quota + period - 1) / period));
}

int processorCount() {
    // The same answer for the whole run: worked out once, then constant.
    static const int count = measureProcessors();
    return count;
}

// With 16 allowed, shared by 3, the share is 5; work of 1000 at 300 or more per thread allows 3;
// with 10 pieces the answer is 3. The divisors are raised to at least 1, so a zero in the demand
// cannot divide, and the result is never below 1, even with no work.
int threadBudget(const ThreadDemand& demand) {
    const std::int64_t allowed = demand.allowed > 0 ? demand.allowed : processorCount();
    const std::int64_t share = std::max<std::int64_t>(1, allowed / std::max(1, demand.sharedBy));
    const std::int64_t byWork = demand.work / std::max<std::int64_t>(1, demand.leastPerThread);
    return static_cast<int>(std::max<std::int64_t>(1, std::min({share, byWork, demand.pieces})));
}

}  // namespace tormil
