#include "system/file_replace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "system/file_open.h"
#include "system/path_name.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

// A suffix that no other temporary file of this or another process is
// likely to have; creation is exclusive all the same, and tries again.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    const auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
    const std::uint64_t pid = static_cast<std::uint64_t>(_getpid());
#else
    const std::uint64_t pid = static_cast<std::uint64_t>(getpid());
#endif
    std::uint64_t mixed = (pid << 40) ^ (n << 20) ^ now;
    mixed ^= mixed >> 33;
    mixed *= 0xff51afd7ed558ccdULL;
    mixed ^= mixed >> 33;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".tormil-";
    for (int i = 0; i < 10; ++i) {
        suffix += digits[mixed % 36];
        mixed /= 36;
    }
    return suffix;
}

constexpr int kAttempts = 100;

#ifdef _WIN32

int errorOf(DWORD code) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

#endif

}  // namespace

bool replaceable(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return false;
    }
#ifdef _WIN32
    const HANDLE handle = CreateFileA(name.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return regular;
#else
    struct stat status;
    if (lstat(name.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (S_ISLNK(status.st_mode) && stat(name.c_str(), &status) != 0) {
        return false;  // a link that leads nowhere: written through, as it was
    }
    return S_ISREG(status.st_mode);
#endif
}

bool replacementPossible(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return true;
#else
    std::string target = name;
    struct stat status;
    if (lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* resolved = realpath(name.c_str(), nullptr);
        if (resolved == nullptr) {
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    const std::string directory = splitPathName(target).directory;
    // access() asks what the kernel would answer to a write: the mode bits,
    // ACLs, an immutable directory, a read-only file system.
    return access(directory.c_str(), W_OK | X_OK) == 0;
#endif
}

std::FILE* createReplacement(const std::string& name, Replacement& replacement, int& error,
                             WriteMode mode) {
    error = 0;
    replacement.destination = name;
    replacement.temporary.clear();
#ifdef _WIN32
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = name + uniqueSuffix();
        int fd = -1;
        const int translation = mode == WriteMode::text ? _O_TEXT : _O_BINARY;
        const errno_t opened = _sopen_s(&fd, temporary.c_str(),
                                        _O_WRONLY | _O_CREAT | _O_EXCL | translation, _SH_DENYNO,
                                        _S_IREAD | _S_IWRITE);
        if (opened == EEXIST) {
            continue;
        }
        if (opened != 0) {
            error = opened;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, mode == WriteMode::text ? "w" : "wb");
        if (file == nullptr) {
            error = errno;
            _close(fd);
            std::remove(temporary.c_str());
            return nullptr;
        }
        replacement.temporary = temporary;
        return file;
    }
    error = EEXIST;
    return nullptr;
#else
    struct stat status;
    bool exists = false;
    if (lstat(name.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            char* target = realpath(name.c_str(), nullptr);
            if (target == nullptr) {
                error = errno;
                return nullptr;
            }
            replacement.destination = target;
            std::free(target);
        }
        exists = stat(replacement.destination.c_str(), &status) == 0;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = replacement.destination + uniqueSuffix();
        // 0666 and the process's umask, as the file would get if it were
        // created anew; an existing destination's own bits are given below.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        if (exists) {
            fchmod(fd, status.st_mode & 07777);
        }
        std::FILE* file = fdopen(fd, mode == WriteMode::text ? "w" : "wb");
        if (file == nullptr) {
            error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return nullptr;
        }
        replacement.temporary = temporary;
        return file;
    }
    error = EEXIST;
    return nullptr;
#endif
}

bool completeReplacement(Replacement& replacement, int& error) {
    error = 0;
#ifdef _WIN32
    const HANDLE handle = CreateFileA(replacement.temporary.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(handle);
        CloseHandle(handle);
    }
    if (!MoveFileExA(replacement.temporary.c_str(), replacement.destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = directoryAwareError(errorOf(GetLastError()), replacement.destination);
        abandonReplacement(replacement);
        return false;
    }
#else
    // The bytes reach the disk before the name does, so that not even a
    // crash of the system can leave the destination holding a file that was
    // never written out.
    const int fd = ::open(replacement.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
    if (std::rename(replacement.temporary.c_str(), replacement.destination.c_str()) != 0) {
        error = errno;
        abandonReplacement(replacement);
        return false;
    }
#endif
    replacement.temporary.clear();
    return true;
}

void abandonReplacement(Replacement& replacement) {
    if (!replacement.temporary.empty()) {
        std::remove(replacement.temporary.c_str());
        replacement.temporary.clear();
    }
}

int replaceWhole(const std::string& name, std::string_view bytes, WriteMode mode) {
    Replacement replacement;
    int error = 0;
    std::FILE* file = createReplacement(name, replacement, error, mode);
    if (file == nullptr) {
        return error;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        abandonReplacement(replacement);
        return error;
    }
    return completeReplacement(replacement, error) ? 0 : error;
}

}  // namespace tormil
