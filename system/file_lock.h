#pragma once

namespace tormil {

// An advisory lock on a whole open file, held until it is released or the
// descriptor closed (fcntl record locks on POSIX systems, which NFS carries
// to the server, so that they hold between machines; LockFileEx on Windows).
// The descriptor must be open for writing.
enum class LockResult {
    locked,       // this process holds the lock now
    held,         // another process holds it
    unsupported,  // the file system keeps no such locks (error says why)
};

// Takes the lock without waiting for it.
LockResult lockFile(int fd, int& error);

}  // namespace tormil
