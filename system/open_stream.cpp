/*
 * Answers questions about streams already open by asking the system about their descriptors, not
 * about any path: whether one is a regular file, and whether two lead to the same file. Where the
 * system cannot tell, the answer is false.
 */
#include "system/open_stream.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tormil {

#ifdef _WIN32

bool isRegularStream(std::FILE* stream) {
    struct _stat64 status;
    return _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool sameOpenFile(std::FILE* a, std::FILE* b) {
    const auto handle = [](std::FILE* stream) {
        return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    };
    const HANDLE first = handle(a);
    const HANDLE second = handle(b);
    if (first == INVALID_HANDLE_VALUE || second == INVALID_HANDLE_VALUE) {
        return false;
    }
    // GetConsoleMode succeeds only on console handles, so two console streams match here, before
    // the disk-file test below would reject them.
    DWORD mode = 0;
    if (GetConsoleMode(first, &mode) && GetConsoleMode(second, &mode)) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION x;
    BY_HANDLE_FILE_INFORMATION y;
    // A file index is unique only within its volume, hence the serial number too; two pipes give
    // false.
    return GetFileType(first) == FILE_TYPE_DISK && GetFileType(second) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(first, &x) && GetFileInformationByHandle(second, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

#else

bool isRegularStream(std::FILE* stream) {
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

bool sameOpenFile(std::FILE* a, std::FILE* b) {
    struct stat x;
    struct stat y;
    // Inode numbers repeat across file systems, so st_dev must agree as well; hard links to one
    // file match.
    return fstat(fileno(a), &x) == 0 && fstat(fileno(b), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

#endif

}  // namespace tormil
