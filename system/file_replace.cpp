#include "system/file_replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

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

// Writes bytes to name in place, as the file's own writer would.
int writeInPlace(const std::string& name, std::string_view bytes, WriteMode mode) {
    int error = 0;
    std::FILE* file = openWithoutWaiting(name, OpenFor::writing, error);
    if (file == nullptr) {
        return error;
    }
#ifdef _WIN32
    if (mode == WriteMode::binary) {
        _setmode(_fileno(file), _O_BINARY);
    }
#else
    (void)mode;
#endif
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    return error;
}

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

// The longest name the ANSI calls take, the terminating zero not counted,
// and the longest component.
constexpr std::size_t kWindowsPathLimit = MAX_PATH - 1;
constexpr std::size_t kWindowsNameLimit = 255;

#else

// The longest name the directory takes (NAME_MAX where it does not say).
std::size_t nameLimit(int directory) {
    const long limit = fpathconf(directory, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// An unnamed file can be given a name later only through /proc (or by a
// process that may link any file it holds, which the superuser may).
bool unnamedFilesPossible() {
#ifdef O_TMPFILE
    static const bool possible = geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
    return possible;
#else
    return false;
#endif
}

// The errors with which a file system says that it makes no unnamed files
// (a kernel without O_TMPFILE takes the flag for O_DIRECTORY: EISDIR).
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOTSUP;
}

// The errors with which a file system says that it cannot set a file's
// permission bits or owner at all (fusefat answers ENOSYS), as against
// refusing this process: the bytes then go into the file in place, which
// keeps them as they are.
bool cannotKeep(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

#ifdef O_PATH
constexpr int kDirectoryAccess = O_PATH;  // no right to read the directory is needed
#else
constexpr int kDirectoryAccess = O_RDONLY;
#endif

void closeDescriptor(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

#endif

}  // namespace

std::string temporaryLeaf(const std::string& leaf, const std::string& suffix,
                          std::size_t limit) {
    std::size_t keep = leaf.size();
    if (keep + suffix.size() > limit) {
        keep = limit > suffix.size() ? limit - suffix.size() : 0;
    }
#ifdef _WIN32
    // Never half a double-byte character: the last whole one that fits.
    std::size_t whole = 0;
    for (std::size_t i = 0; i < keep;) {
        const std::size_t next =
            i + (IsDBCSLeadByte(static_cast<BYTE>(leaf[i])) && i + 1 < leaf.size() ? 2 : 1);
        if (next > keep) {
            break;
        }
        whole = i = next;
    }
    keep = whole;
#endif
    return leaf.substr(0, keep) + suffix;
}

Replacement::Replacement()
#ifndef _WIN32
    : calls_(&systemFileCalls()), renamer_(programRenamer())
#endif
{
}

#ifndef _WIN32
Replacement::Replacement(const FileCalls& calls) : calls_(&calls) {}

Replacement::Replacement(const FileCalls& calls, Renamer& renamer)
    : calls_(&calls), renamer_(&renamer) {}
#endif

Replacement::~Replacement() {
    abandon();
}

Replacement::Replacement(Replacement&& other) noexcept {
    moveFrom(other);
}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this != &other) {
        abandon();
        moveFrom(other);
    }
    return *this;
}

void Replacement::moveFrom(Replacement& other) noexcept {
    destination_ = std::move(other.destination_);
    temporary_ = std::exchange(other.temporary_, std::string());
    inPlaceInstead_ = other.inPlaceInstead_;
    open_ = std::exchange(other.open_, false);
#ifndef _WIN32
    calls_ = other.calls_;
    renamer_ = other.renamer_;
    begun_ = std::exchange(other.begun_, 0);
    descriptor_ = std::exchange(other.descriptor_, -1);
    directory_ = std::exchange(other.directory_, -1);
    leaf_ = std::move(other.leaf_);
    existed_ = other.existed_;
    bitsUnkept_ = other.bitsUnkept_;
    mode_ = other.mode_;
    owner_ = other.owner_;
    group_ = other.group_;
#endif
}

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
    // What the kernel would answer to this process creating a file there:
    // the mode bits and ACLs for its effective ids, an immutable directory,
    // a read-only file system.
    return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

#ifdef _WIN32

std::FILE* Replacement::create(const std::string& name, int& error, WriteMode mode) {
    abandon();
    error = 0;
    inPlaceInstead_ = false;
    destination_ = name;
    // A file this process may not write (read-only, or held by another
    // program that shares no writing) is refused, as writing it in place
    // would be.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        int probe = -1;
        if (_sopen_s(&probe, name.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
            error = directoryAwareError(errno, name);
            return nullptr;
        }
        _close(probe);
    }
    const std::string leaf = splitPathName(name).leaf;
    const std::string prefix = name.substr(0, name.size() - leaf.size());
    const std::size_t limit =
        std::min(kWindowsNameLimit,
                 kWindowsPathLimit > prefix.size() ? kWindowsPathLimit - prefix.size() : 0);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string temporary = prefix + temporaryLeaf(leaf, uniqueSuffix(), limit);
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
        temporary_ = temporary;
        open_ = true;
        return file;
    }
    error = EEXIST;
    return nullptr;
}

bool Replacement::flush(int& error) {
    error = 0;
    // The caller's stream is closed: the file is opened again to flush it.
    const HANDLE handle = CreateFileA(temporary_.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errorOf(GetLastError());
        return false;
    }
    const bool flushed = FlushFileBuffers(handle) != 0;
    if (!flushed) {
        error = errorOf(GetLastError());
    }
    CloseHandle(handle);
    return flushed;
}

bool Replacement::complete(int& error) {
    error = 0;
    if (!open_) {
        error = EBADF;
        return false;
    }
    if (!MoveFileExA(temporary_.c_str(), destination_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = directoryAwareError(errorOf(GetLastError()), destination_);
        abandon();
        return false;
    }
    temporary_.clear();
    open_ = false;
    return true;
}

void Replacement::abandon() {
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
    open_ = false;
}

#else

std::FILE* Replacement::create(const std::string& name, int& error, WriteMode mode) {
    (void)mode;  // POSIX systems have no text mode
    abandon();
    error = 0;
    inPlaceInstead_ = false;
    destination_ = name;
    struct stat status;
    if (lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* target = realpath(name.c_str(), nullptr);
        if (target == nullptr) {
            error = errno;
            return nullptr;
        }
        destination_ = target;
        std::free(target);
    }
    existed_ = stat(destination_.c_str(), &status) == 0;
    bitsUnkept_ = false;
    if (existed_) {
        mode_ = status.st_mode & 07777;
        owner_ = status.st_uid;
        group_ = status.st_gid;
        // A file this process may not open for writing is refused, as the
        // shell's ">" refuses it, however freely its directory takes files.
        const int probe = calls_->open(destination_.c_str(),
                                       O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (probe < 0) {
            error = errno;
            return nullptr;
        }
        ::close(probe);
    }
    const PathName path = splitPathName(destination_);
    leaf_ = path.leaf;
    // Everything after this is done in the directory by its descriptor, so
    // that no name grows longer than the destination's own.
    directory_ = calls_->open(path.directory.c_str(), kDirectoryAccess | O_DIRECTORY | O_CLOEXEC,
                              0);
    if (directory_ < 0) {
        error = errno;
        return nullptr;
    }
    // 0666 and the process's umask, as the file would get if it were
    // created anew; an existing destination's own bits are given below.
    const auto refused = [&](int why) {
        error = why;
        // No file can be made beside it, but it may be written itself.
        inPlaceInstead_ = existed_ && (why == EACCES || why == EPERM);
        abandon();
        return nullptr;
    };
#ifdef O_TMPFILE
    if (unnamedFilesPossible()) {
        descriptor_ = calls_->openAt(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (descriptor_ < 0 && !noUnnamedFiles(errno)) {
            return refused(errno);
        }
    }
#endif
    if (descriptor_ < 0) {
        const std::size_t limit = nameLimit(directory_);
        for (int attempt = 0; attempt < kAttempts && descriptor_ < 0; ++attempt) {
            const std::string temporary = temporaryLeaf(leaf_, uniqueSuffix(), limit);
            descriptor_ =
                calls_->openAt(directory_, temporary.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor_ >= 0) {
                temporary_ = temporary;
            } else if (errno != EEXIST) {
                return refused(errno);
            }
        }
        if (descriptor_ < 0) {
            return refused(EEXIST);
        }
    }
    open_ = true;
    if (existed_ && !giveBits(error)) {
        abandon();
        return nullptr;
    }
    // The caller's stream has a descriptor of its own, so that closing it
    // leaves the temporary open here (an unnamed one would be gone).
    const int writer = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    std::FILE* file = writer >= 0 ? fdopen(writer, "w") : nullptr;
    if (file == nullptr) {
        error = errno;
        if (writer >= 0) {
            ::close(writer);
        }
        abandon();
    }
    return file;
}

bool Replacement::flush(int& error) {
    error = 0;
    if (!open_) {
        error = EBADF;
        return false;
    }
    // The bytes reach the disk before the name does, so that not even a
    // crash of the system can leave the destination holding a file that was
    // never written out.
    if (calls_->fsync(descriptor_) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool Replacement::complete(int& error) {
    error = 0;
    if (!open_) {
        error = EBADF;
        return false;
    }
    const auto fail = [&](int why) {
        error = why;
        abandon();
        return false;
    };
    bool inPlace = bitsUnkept_;
    if (existed_ && !inPlace) {
        struct stat status;
        if (fstat(descriptor_, &status) != 0) {
            return fail(errno);
        }
        if (status.st_uid != owner_ || status.st_gid != group_) {
            if (calls_->fchown(descriptor_, owner_, group_) != 0) {
                // Not this process's to give (EPERM), an owner this system
                // cannot name (EINVAL, in a user namespace), or a file
                // system without owners.
                if (errno != EPERM && errno != EINVAL && !cannotKeep(errno)) {
                    return fail(errno);
                }
                inPlace = true;
            } else if (!giveBits(error)) {
                // A new owner clears the set-user-ID and set-group-ID bits.
                return fail(error);
            } else {
                inPlace = bitsUnkept_;
            }
        }
    }
    if (!inPlace && !giveName(error, inPlace)) {
        return fail(error);
    }
    if (inPlace) {
        if (!completeInPlace(error)) {
            return fail(error);
        }
        abandon();
        return true;
    }
    // The directory's new entry reaches the disk too. A file system that
    // cannot flush a directory says so with EINVAL, and has nothing to flush.
    const int directory = calls_->openAt(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (directory >= 0) {
        const bool flushed = calls_->fsync(directory) == 0 || errno == EINVAL;
        const int why = errno;
        ::close(directory);
        if (!flushed) {
            return fail(why);
        }
    }
    abandon();
    return true;
}

bool Replacement::giveName(int& error, bool& inPlace) {
#ifdef O_TMPFILE
    if (temporary_.empty()) {
        // An unnamed temporary: linked by its descriptor where this process
        // may do that, else through /proc.
        const auto link = [&](const std::string& name) {
            if (calls_->linkAt(descriptor_, "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) {
                return true;
            }
            if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
                return false;
            }
            const std::string proc = "/proc/self/fd/" + std::to_string(descriptor_);
            return calls_->linkAt(AT_FDCWD, proc.c_str(), directory_, name.c_str(),
                                  AT_SYMLINK_FOLLOW) == 0;
        };
        // A new file takes its name at once: nothing else is ever named.
        if (!existed_) {
            if (link(leaf_)) {
                return true;
            }
            if (errno != EEXIST) {
                error = errno;
                return false;
            }
            // Made meanwhile by someone else: replaced as any file is.
        }
        // Over an existing file the temporary is named for an instant: the
        // renamer is told first, so that a program killed then leaves no
        // name behind.
        const std::size_t limit = nameLimit(directory_);
        for (int attempt = 0; attempt < kAttempts && temporary_.empty(); ++attempt) {
            const std::string temporary = temporaryLeaf(leaf_, uniqueSuffix(), limit);
            if (renamer_ != nullptr) {
                begun_ = renamer_->begin(descriptor_, directory_, temporary, leaf_);
            }
            if (link(temporary)) {
                temporary_ = temporary;
                break;
            }
            const int why = errno;
            endBegun();
            if (why != EEXIST) {
                error = why;
                return false;
            }
        }
        if (temporary_.empty()) {
            error = EEXIST;
            return false;
        }
    }
#endif
    if (calls_->renameAt(directory_, temporary_.c_str(), directory_, leaf_.c_str()) != 0) {
        const int why = errno;
        // A directory with the sticky bit lets only a file's owner (or the
        // directory's) rename over it; its bytes still go in.
        if (existed_ && (why == EPERM || why == EACCES)) {
            calls_->unlinkAt(directory_, temporary_.c_str(), 0);
            temporary_.clear();
            endBegun();
            inPlace = true;
            return true;
        }
        error = why;
        return false;
    }
    temporary_.clear();
    endBegun();
    return true;
}

bool Replacement::giveBits(int& error) {
    if (calls_->fchmod(descriptor_, mode_) == 0) {
        return true;
    }
    error = errno;
    if (!cannotKeep(error)) {
        return false;
    }
    // Such a file system mostly gives every file the same bits, the
    // destination's among them; then the rename loses nothing, and keeps the
    // file whole should the program be killed.
    struct stat status;
    if (fstat(descriptor_, &status) != 0) {
        error = errno;
        return false;
    }
    bitsUnkept_ = (status.st_mode & 07777) != mode_;
    error = 0;
    return true;
}

void Replacement::endBegun() {
    if (renamer_ != nullptr) {
        renamer_->done(begun_);
    }
    begun_ = 0;
}

bool Replacement::completeInPlace(int& error) {
    // The destination existed, so it is opened without O_CREAT, which a
    // directory with the sticky bit may refuse for another's file.
    const int out = calls_->openAt(directory_, leaf_.c_str(),
                                   O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (out < 0) {
        error = errno;
        return false;
    }
    char buffer[1 << 16];
    off_t offset = 0;
    error = 0;
    for (;;) {
        const ssize_t got = pread(descriptor_, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        offset += got;
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = calls_->write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                error = errno;
            } else if (put > 0) {
                done += put;
            }
        }
        if (error != 0) {
            break;
        }
    }
    if (error == 0 && calls_->fsync(out) != 0) {
        error = errno;
    }
    if (::close(out) != 0 && error == 0) {
        error = errno;
    }
    return error == 0;
}

void Replacement::abandon() {
    if (!temporary_.empty() && directory_ >= 0) {
        calls_->unlinkAt(directory_, temporary_.c_str(), 0);
    }
    temporary_.clear();
    endBegun();
    closeDescriptor(descriptor_);
    closeDescriptor(directory_);
    open_ = false;
}

#endif

int replaceWhole(const std::string& name, std::string_view bytes, WriteMode mode) {
    Replacement replacement;
    int error = 0;
    std::FILE* file = replacement.create(name, error, mode);
    if (file == nullptr) {
        return replacement.inPlaceInstead() ? writeInPlace(name, bytes, mode) : error;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fflush(file) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0 || !replacement.flush(error)) {
        replacement.abandon();
        return error;
    }
    return replacement.complete(error) ? 0 : error;
}

}  // namespace tormil
