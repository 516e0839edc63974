#include "core/data_file.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/worker_pool.h"

namespace tormil {

std::int64_t readThroughTemporary(TextReader& reader, double& temporary, double* elements,
                                  std::int64_t count) {
    std::int64_t found = 0;
    for (std::int64_t e = 0; e < count; ++e) {
        if (reader.good()) {
            found += reader.readReal(temporary) ? 1 : 0;
        }
        elements[e] = temporary;
    }
    return found;
}

namespace {

// The reading threads are kept from one file to the next: starting and
// stopping fifteen of them costs about as much as converting a megabyte of
// numbers. They sleep while no file is read.
struct IdlePool {
    std::mutex mutex;
    std::unique_ptr<WorkerPool> pool;
};

IdlePool& idlePool() {
    static IdlePool idle;
    return idle;
}

// A pool of the given size, the kept one when it fits and no other read is
// using it; null when no threads can be started.
std::unique_ptr<WorkerPool> takePool(int threads) {
    IdlePool& idle = idlePool();
    std::unique_ptr<WorkerPool> kept;
    {
        std::lock_guard<std::mutex> lock(idle.mutex);
        kept = std::move(idle.pool);
    }
    if (kept && kept->parts() == threads) {
        return kept;
    }
    kept.reset();
    try {
        return std::make_unique<WorkerPool>(threads);
    } catch (const std::system_error&) {
        return nullptr;  // one thread reads the same values
    }
}

void keepPool(std::unique_ptr<WorkerPool> pool) {
    IdlePool& idle = idlePool();
    std::lock_guard<std::mutex> lock(idle.mutex);
    std::swap(idle.pool, pool);
    // A pool kept before, by a read that ran at the same time, stops here.
}

}  // namespace

DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          int threads) {
    DataFileRead result;
    result.needed = count;
    TextReader reader = TextReader::openFile(name);
    result.opened = reader.opened();
    if (!result.opened) {
        return result;
    }
    double temporary = 0.0;
    std::unique_ptr<WorkerPool> pool = threads > 1 ? takePool(threads) : nullptr;
    if (!pool) {
        result.found = readThroughTemporary(reader, temporary, elements, count);
        return result;
    }
    result.found = reader.readRealsThrough(temporary, elements, count, *pool);
    keepPool(std::move(pool));
    return result;
}

}  // namespace tormil
