#include "job/data_file.h"

#include "job/job_messages.h"
#include "job/parallel_reals.h"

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
                          WorkerPool& pool) {
    DataFileRead result;
    result.needed = count;
    TextReader reader = TextReader::openFile(name);
    result.opened = reader.opened();
    if (!result.opened) {
        return result;
    }
    double temporary = 0.0;
    result.found = pool.parts() > 1
                       ? readRealsOnThreads(reader, temporary, elements, count, pool)
                       : readThroughTemporary(reader, temporary, elements, count);
    return result;
}

JobStatus checkDataFileRead(const DataFileRead& read, std::string_view name, TextWriter& console,
                            TextWriter& diagnostics) {
    if (!read.opened) {
        reportNotOpened(console, name, texts::fileNotOpened);
        return JobStatus::failed;
    }
    if (read.needed > 0 && read.found == 0) {
        reportNoValue(console, name);
        return JobStatus::failed;
    }
    if (read.found < read.needed) {
        warnShortFile(diagnostics, name, read.needed, read.found);
    }
    return JobStatus::done;
}

}  // namespace tormil
