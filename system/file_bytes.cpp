/*
 * Reads a file to its end in blocks of up to 64 KiB, appending each to the caller's string.
 */
#include "system/file_bytes.h"

#include <cerrno>

#include "system/file_open.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {

int readFileBytes(const std::string& name, std::string& bytes) {
    bytes.clear();
    int error = 0;
    const int fd = openDescriptorWithoutWaiting(name, error);
    if (fd < 0) {
        return error;
    }
#ifndef _WIN32
    struct stat status;
    // POSIX lets a directory be opened for reading, so it is turned away here.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
#endif
    char buffer[1 << 16];
    for (;;) {
#ifdef _WIN32
        const int got = _read(fd, buffer, sizeof buffer);
#else
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
#endif
        // A signal arrived before any byte was read; the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            // Drops the blocks already read, so that a failure never leaves part of a file.
            bytes.clear();
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    return error;
}

}  // namespace tormil
