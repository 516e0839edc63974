/*
 * Appends job lines to a record file through a raw descriptor that one RecordWriter owns until it
 * is destroyed. open takes the lock before it looks at the file's size and writes the header, and
 * append then sends a line together with its line break. Both go through write, which carries on
 * until all the bytes are taken or the system reports a failure.
 */
#include "record/record_writer.h"

#include <cerrno>
#include <fcntl.h>

#include "system/file_lock.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

}  // namespace

RecordWriter RecordWriter::open(const std::string& name, Problem& problem, int& error) {
    RecordWriter record;
    problem = Problem::none;
    error = 0;
    // c_str() would end at the null character, and a file with a shorter name would be opened.
    if (name.find('\0') != std::string::npos) {
        problem = Problem::notOpened;
        error = EINVAL;
        return record;
    }
#ifdef _WIN32
    // Binary mode keeps the runtime from expanding the "\n" in kLineEnd, which would give
    // "\r\r\n".
    record.fd_ = _open(name.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
    // O_NONBLOCK makes the open of a pipe without a reader fail at once instead of waiting.
    record.fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
#endif
    if (record.fd_ < 0) {
        problem = Problem::notOpened;
        error = errno;
        return record;
    }
    switch (lockFile(record.fd_, error)) {
        case LockResult::locked:
            break;
        case LockResult::held:
            problem = Problem::locked;
            return record;
        case LockResult::unsupported:
            record.lockUnsupported_ = true;
            // A missing lock is not a failure, so its error must not reach the caller.
            error = 0;
            break;
    }
    struct stat status;
    // Checked under the lock, so two runs that start together do not both find the file empty and
    // write a header.
    if (fstat(record.fd_, &status) == 0 && status.st_size == 0) {
        if (!record.write(recordHeader() + kLineEnd, error)) {
            problem = Problem::notOpened;
        }
    }
    return record;
}

RecordWriter::RecordWriter(RecordWriter&& other) noexcept
    : fd_(other.fd_), lockUnsupported_(other.lockUnsupported_) {
    // Leaves the descriptor with one owner; otherwise both destructors would close it.
    other.fd_ = -1;
}

RecordWriter::~RecordWriter() {
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
    }
}

bool RecordWriter::write(std::string_view bytes, int& error) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const int done = _write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
#endif
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, since retrying without progress could loop for ever.
        if (done <= 0) {
            error = errno;
            return false;
        }
        // After a short write, the next turn sends only the rest.
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool RecordWriter::append(const RecordLine& line, int& error) {
    error = 0;
    // One write of the whole line: the system adds it at the end in one
    // piece, and a kill leaves it whole or absent.
    return write(recordText(line) + kLineEnd, error);
}

}  // namespace tormil
