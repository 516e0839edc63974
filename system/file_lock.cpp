/*
 * Tries once to lock a whole open file for this process alone and sorts the outcome into locked,
 * held by another process, or not lockable, with an errno value in error for the last.
 */
#include "system/file_lock.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tormil {

LockResult lockFile(int fd, int& error) {
    error = 0;
#ifdef _WIN32
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED at = {};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &at)) {
        return LockResult::locked;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
        return LockResult::held;
    }
    error = EINVAL;
    return LockResult::unsupported;
#else
    // On POSIX systems this lock belongs to the process, so closing any other descriptor of the
    // same file drops it too.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however the file grows
    while (fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // POSIX allows either code for a conflicting lock.
        if (errno == EACCES || errno == EAGAIN) {
            return LockResult::held;
        }
        error = errno;
        return LockResult::unsupported;
    }
    return LockResult::locked;
#endif
}

}  // namespace tormil
