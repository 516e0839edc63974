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

DataFileReader::DataFileReader(const std::string& name, WorkerPool& pool)
    : reader_(TextReader::openFile(name)), pool_(pool) {}

void DataFileReader::read(double* elements, std::int64_t count) {
    if (!reader_.opened()) {
        return;
    }
    found_ += pool_.parts() > 1 ? readRealsOnThreads(reader_, temporary_, elements, count, pool_)
                                : readThroughTemporary(reader_, temporary_, elements, count);
}

DataFileRead DataFileReader::result(std::int64_t needed) const {
    DataFileRead read;
    read.opened = reader_.opened();
    read.openError = reader_.openError();
    read.needed = needed;
    read.found = found_;
    return read;
}

DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool) {
    DataFileReader reader(name, pool);
    reader.read(elements, count);
    return reader.result(count);
}

JobStatus checkDataFileRead(const DataFileRead& read, std::string_view name, TextWriter& console,
                            TextWriter& diagnostics) {
    if (!read.opened) {
        reportNotOpened(console, name, texts::fileNotOpened);
        explainNotOpened(diagnostics, name, read.openError);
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
