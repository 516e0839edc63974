#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tormil {

// What a file name reaches, told by the file system rather than by the
// name's spelling, so that a hard link, a symbolic link, "./name" and "name",
// an absolute path and "sub/../name" all come out the same:
// - a file that exists: its device and file number (on Windows the volume
//   serial number and file index), through any symbolic links;
// - every name, existing or not: the directory its entry is in (that of a
//   symbolic link's target), as system/directory_identity.h tells it, and
//   the entry's name as that directory compares names: in a directory that
//   folds case (Windows, a FAT mount, an ext4 casefold directory...)
//   "R.txt" and "r.txt" are one file, also before either exists.
// A name whose identity cannot be known now is unknown: its directory does
// not exist or cannot be examined, it is a symbolic link that leads nowhere,
// it is empty or holds a NUL byte.
struct FileIdentity {
    enum class Kind { unknown, existing, toBeCreated };
    Kind kind = Kind::unknown;
    std::uint64_t device = 0;  // existing: the file's own
    std::uint64_t file = 0;
    // The entry: known for every name to be created, and for an existing one
    // whose last component is a name (not "." or "..").
    bool entryKnown = false;
    std::uint64_t directoryDevice = 0;
    std::uint64_t directoryFile = 0;
    std::string leaf;      // as the directory compares it
    bool regular = false;  // existing: a regular file (not a device, FIFO or directory)

    bool known() const { return kind != Kind::unknown; }
    // True when both are known and name the same file: one existing file,
    // or one entry of one directory. Unknown identities equal nothing, not
    // even themselves.
    bool sameFile(const FileIdentity& other) const;
};

FileIdentity identifyFile(const std::string& name);

// The identities of every name, in order.
std::vector<FileIdentity> identifyFiles(const std::vector<std::string>& names);

// True when some identity of a is the same file as some identity of b.
bool anySameFile(const std::vector<FileIdentity>& a, const std::vector<FileIdentity>& b);

// True when every identity is known.
bool allKnown(const std::vector<FileIdentity>& identities);

}  // namespace tormil
