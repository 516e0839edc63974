/*
 * Supplies the table of real POSIX calls, each entry passing its arguments straight on. The table
 * is built on the first call, once even if several threads arrive together, and every caller then
 * shares the same constant object.
 */
#include "system/file_calls.h"

#ifndef _WIN32

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tormil {

const FileCalls& systemFileCalls() {
    static const FileCalls calls = [] {
        FileCalls c;
        // The system's open takes a variable argument list, so the wrapper gives it a fixed
        // signature. The mode is passed each time, but the system uses it only when the flags can
        // create a file.
        c.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
        c.openAt = [](int directory, const char* path, int flags, mode_t mode) {
            return ::openat(directory, path, flags, mode);
        };
        c.fsync = [](int fd) { return ::fsync(fd); };
        c.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
        c.fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); };
        c.linkAt = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) { return ::linkat(fromDirectory, from, toDirectory, to, flags); };
        c.renameAt = [](int fromDirectory, const char* from, int toDirectory, const char* to) {
            return ::renameat(fromDirectory, from, toDirectory, to);
        };
        c.unlinkAt = [](int directory, const char* name, int flags) {
            return ::unlinkat(directory, name, flags);
        };
        c.write = [](int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); };
        return c;
    }();
    return calls;
}

}  // namespace tormil

#endif
