/*
 * Keeps two processes from working on the same shard or record file at once, and reads the record
 * for a resumed run. A shard's lock lives in an open descriptor that passes to the caller's
 * HeldLock, while a record's lock comes with its RecordWriter. Both functions that lock return 2
 * after a refusal on the error console and 0 when the run may go on, which includes going on
 * without a lock after a warning.
 */
#include "batch/run_locks.h"

#include <fcntl.h>

#include "system/file_lock.h"
#include "text/system_reason.h"
#include "text/texts.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tormil {
namespace {

void closeDescriptor(int fd) {
    // A negative descriptor means none, so an empty or moved-from HeldLock closes nothing.
    if (fd >= 0) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
    }
}

void warnUnlocked(TextWriter& err, const std::string& file) {
    err.writeText(texts::lockUnsupportedOpen);
    err.writeName(file);
    err.writeText(texts::lockUnsupportedClose);
    err.flush();
}

void refuseUnread(TextWriter& err, const std::string& file, int error) {
    err.writeText("tormil: ");
    err.writeText(texts::recordLockedOpen);
    err.writeName(file);
    err.writeText(texts::recordNotReadClose);
    writeSystemReason(err, error);
    err.writeText(texts::reasonClose);
    err.flush();
}

}  // namespace

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    closeDescriptor(fd_);
    fd_ = other.fd_;
    // Leaves one owner; otherwise both destructors would close the same descriptor, whose number
    // may by then belong to another file.
    other.fd_ = -1;
    return *this;
}

HeldLock::~HeldLock() {
    closeDescriptor(fd_);
}

void HeldLock::hold(int fd) {
    closeDescriptor(fd_);
    fd_ = fd;
}

int lockShard(Console& console, const std::string& listFile, int shard, int shards,
              HeldLock& lock) {
#ifdef _WIN32
    const int fd = _open(listFile.c_str(), _O_RDWR | _O_BINARY);
#else
    // No flag creates or truncates the file, so the list stays as it is. O_CLOEXEC keeps the
    // descriptor from staying open in a program started by exec.
    const int fd = ::open(listFile.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) {
        warnUnlocked(console.err, listFile);
        return 0;
    }
    int error = 0;
    switch (lockFile(fd, error)) {
        case LockResult::locked:
            // From here the HeldLock owns the descriptor, so this is the one case that does not
            // close it; the lock lasts as long as the caller keeps that object.
            lock.hold(fd);
            return 0;
        case LockResult::held:
            closeDescriptor(fd);
            console.err.writeText("tormil: ");
            console.err.writeText(texts::shardLockedOpen);
            console.err.writeInt(shard);
            console.err.writeText("/");
            console.err.writeInt(shards);
            console.err.writeText(texts::shardLockedMiddle);
            console.err.writeName(listFile);
            console.err.writeText(texts::shardLockedClose);
            console.err.flush();
            return 2;
        case LockResult::unsupported:
            closeDescriptor(fd);
            warnUnlocked(console.err, listFile);
            return 0;
    }
    // Reached only if lockFile gives none of the results above.
    return 0;
}

// The record is given a value even when the result is 2, so a caller must go by the result and not
// by whether the optional is filled.
int openRecord(Console& console, const std::string& file, bool resuming,
               std::optional<RecordWriter>& record, ResumeRecord& resume) {
    TextWriter& err = console.err;
    RecordWriter::Problem problem = RecordWriter::Problem::none;
    int error = 0;
    // Locked before it is read, so that what is read is not being added to.
    record.emplace(RecordWriter::open(file, problem, error));
    // The resume record is read only once the file is open without a problem; when opening fails,
    // it is left untouched and the switch below reports why.
    if (problem == RecordWriter::Problem::none && resuming &&
        !ResumeRecord::read(file, resume, error)) {
        refuseUnread(err, file, error);
        return 2;
    }
    switch (problem) {
        case RecordWriter::Problem::none:
            // Comes after the reading, so a record that cannot be read gives its refusal alone,
            // without this warning.
            if (record->lockUnsupported()) {
                warnUnlocked(err, file);
            }
            return 0;
        case RecordWriter::Problem::locked:
            err.writeText("tormil: ");
            err.writeText(texts::recordLockedOpen);
            err.writeName(file);
            err.writeText(texts::recordLockedClose);
            break;
        case RecordWriter::Problem::notOpened:
            err.writeText("tormil: ");
            err.writeText(texts::recordLockedOpen);
            err.writeName(file);
            err.writeText(texts::recordNotOpenedClose);
            writeSystemReason(err, error);
            err.writeText(texts::reasonClose);
            break;
    }
    // Both refusals end here, flushed before the caller learns of them.
    err.flush();
    return 2;
}

// Shares its refusal message with openRecord, so an unreadable record is reported alike with or
// without a lock.
int readRecord(Console& console, const std::string& file, ResumeRecord& resume) {
    int error = 0;
    if (!ResumeRecord::read(file, resume, error)) {
        refuseUnread(console.err, file, error);
        return 2;
    }
    return 0;
}

}  // namespace tormil
