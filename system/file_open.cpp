#include "system/file_open.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "system/error_codes.h"

namespace tormil {

std::FILE* openWithoutWaiting(const std::string& name, OpenFor purpose, int& error) {
    error = 0;
    if (name.find('\0') != std::string::npos) {
        error = kErrorNulInName;
        return nullptr;
    }
    const bool reading = purpose == OpenFor::reading;
#ifdef _WIN32
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), reading ? "r" : "w");
    error = file == nullptr ? directoryAwareError(errno != 0 ? errno : ENOENT, name) : 0;
    return file;
#else
    int fd = -1;
    if (reading) {
        fd = openDescriptorWithoutWaiting(name, error);
    } else {
        // Without O_NONBLOCK, opening a FIFO waits for a reader; with it, a
        // FIFO without one fails at once (ENXIO). A file that exists is
        // opened without O_CREAT, which a directory with the sticky bit may
        // refuse for another user's file that this process may write
        // (fs.protected_regular).
        fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
        }
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (reading && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return nullptr;
    }
    // Blocking from here on: the data of a FIFO's writer, or the room a slow
    // reader makes, is waited for as for any file.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* file = fdopen(fd, reading ? "r" : "w");
    if (file == nullptr) {
        error = errno;
        ::close(fd);
    }
    return file;
#endif
}

int openDescriptorWithoutWaiting(const std::string& name, int& error) {
    error = 0;
    if (name.find('\0') != std::string::npos) {
        error = kErrorNulInName;
        return -1;
    }
#ifdef _WIN32
    const int fd = _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

int directoryAwareError(int error, const std::string& name) {
#ifdef _WIN32
    if (error == EACCES) {
        const DWORD attributes = GetFileAttributesA(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return EISDIR;
        }
    }
#else
    (void)name;
#endif
    return error;
}

}  // namespace tormil
