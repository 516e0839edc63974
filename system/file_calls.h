#pragma once

#ifndef _WIN32

#include <functional>

#include <sys/types.h>

namespace tormil {

// The calls that replacing a file makes of a POSIX system, in one table, so
// that a test can make any of them fail at the moment it chooses (a full
// disk at fsync, a rename refused) and see what the replacement does then.
// Each entry behaves as the system call of the same name: it returns what
// that returns and leaves errno as that leaves it. systemFileCalls() is the
// table of the real calls; code that takes a table defaults to it, and a
// test copies it and replaces the entries it wants to fail. The table holds
// no state of its own, so one test's table never reaches another.
struct FileCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<int(int directory, const char* path, int flags, mode_t mode)> openAt;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd, uid_t owner, gid_t group)> fchown;
    std::function<int(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags)>
        linkAt;
    std::function<int(int fromDirectory, const char* from, int toDirectory, const char* to)>
        renameAt;
    std::function<int(int directory, const char* name, int flags)> unlinkAt;
    std::function<ssize_t(int fd, const void* bytes, size_t size)> write;
};

const FileCalls& systemFileCalls();

}  // namespace tormil

#endif
