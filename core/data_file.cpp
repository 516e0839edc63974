#include "core/data_file.h"

#include <memory>
#include <system_error>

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

// With no pool given, one of threads parts is started once the file is open.
DataFileRead readWith(const std::string& name, double* elements, std::int64_t count,
                      WorkerPool* pool, int threads) {
    DataFileRead result;
    result.needed = count;
    TextReader reader = TextReader::openFile(name);
    result.opened = reader.opened();
    if (!result.opened) {
        return result;
    }
    std::unique_ptr<WorkerPool> own;
    if (pool == nullptr && threads > 1) {
        try {
            own = std::make_unique<WorkerPool>(threads);
            pool = own.get();
        } catch (const std::system_error&) {
            // one thread reads the same values
        }
    }
    double temporary = 0.0;
    result.found = pool != nullptr && pool->parts() > 1
                       ? reader.readRealsThrough(temporary, elements, count, *pool)
                       : readThroughTemporary(reader, temporary, elements, count);
    return result;
}

}  // namespace

DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          int threads) {
    return readWith(name, elements, count, nullptr, threads);
}

DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool) {
    return readWith(name, elements, count, &pool, 1);
}

}  // namespace tormil
