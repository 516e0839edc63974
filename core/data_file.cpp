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
    std::unique_ptr<WorkerPool> pool;
    if (threads > 1) {
        try {
            pool = std::make_unique<WorkerPool>(threads);
        } catch (const std::system_error&) {
            // one thread reads the same values
        }
    }
    result.found = pool ? reader.readRealsThrough(temporary, elements, count, *pool)
                        : readThroughTemporary(reader, temporary, elements, count);
    return result;
}

}  // namespace tormil
