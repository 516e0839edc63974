#include "batch/data_scan.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "job/job_messages.h"
#include "job/memory_limit.h"
#include "job/weights_file.h"
#include "system/path_name.h"

namespace tormil {

namespace {

// Whether this process may write the existing file name, with the reason in
// error when it may not.
bool mayWrite(const std::string& name, int& error) {
#ifdef _WIN32
    const bool may = _access(name.c_str(), 2) == 0;
#else
    const bool may = faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
#endif
    if (!may) {
        error = errno;
    }
    return may;
}

}  // namespace

DataScan::DataScan(FileKeys& keys) : keys_(keys) {}

JobStatus DataScan::arrays(const std::string& jobFile, std::uint64_t memory,
                           std::uint64_t arrayDoubles, std::uint64_t memoryTotal,
                           TextWriter& messages) {
    if ((memory > 0 && memoryTotal != 0 && memory > memoryTotal) || !jobArraysFit(arrayDoubles)) {
        reportArraysTooLarge(messages, jobFile);
        return JobStatus::failed;
    }
    return JobStatus::done;
}

std::optional<std::uint32_t> DataScan::number(const std::string& name) {
    // A FIFO or a device gives what it reads once: the run shall have it.
    struct stat status;
    if (::stat(name.c_str(), &status) == 0 && (status.st_mode & S_IFMT) != S_IFREG) {
        return std::nullopt;
    }
    const std::uint32_t n = keys_.number(name);
    keys_.followLink(n);
    const std::uint32_t file = keys_.file(n);
    if (std::find(passOver_.begin(), passOver_.end(), file) != passOver_.end()) {
        return std::nullopt;
    }
    return file;
}

std::optional<DataFileRead> DataScan::data(const std::string& name, std::int64_t count,
                                           const DataLayout& layout) {
    const std::optional<std::uint32_t> file = number(name);
    if (!file) {
        return std::nullopt;
    }
    const Way way{*file,        count,          layout.width, layout.unit, layout.outsideUnit,
                  layout.sampleInputs, layout.sampleTargets};
    const auto known = read_.find(way);
    if (known != read_.end()) {
        return known->second;
    }
    return read_.emplace(way, scanDataFile(name, count, pool_, layout)).first->second;
}

std::optional<DataFileRead> DataScan::weights(const std::string& name, const NetworkShape& shape) {
    const std::optional<std::uint32_t> file = number(name);
    if (!file) {
        return std::nullopt;
    }
    // The weights file is read token by token whatever its lines: its shape
    // is all that tells the ways apart.
    const Way way{*file, -1, shape.inputUnits, nullptr, false, shape.hiddenUnits,
                  shape.outputUnits};
    const auto known = read_.find(way);
    if (known != read_.end()) {
        return known->second;
    }
    WeightSet weights;
    weights.allocate(shape);
    return read_.emplace(way, readWeightsFile(name, shape, weights)).first->second;
}

JobStatus DataScan::output(const std::string& name, TextWriter& messages) {
    const std::string directory = splitPathName(name).directory;
    struct stat status;
    int error = 0;
    if (::stat(directory.c_str(), &status) != 0) {
        error = errno;
    } else if ((status.st_mode & S_IFMT) != S_IFDIR) {
        error = ENOTDIR;
    }
    if (error == 0 && ::stat(name.c_str(), &status) == 0 && !mayWrite(name, error)) {
        // The run refuses a destination that this process may not open
        // for writing (its permission bits, an immutable file, a read-only
        // file system), as the shell's ">" does; asking costs no write.
        reportNotWritten(messages, name, error);
        return JobStatus::failed;
    }
    if (error != ENOENT && error != ENOTDIR) {
        return JobStatus::done;
    }
    reportNotWritten(messages, name, error);
    return JobStatus::failed;
}

}  // namespace tormil
