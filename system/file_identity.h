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
// - a file that does not exist yet: the identity of the directory it would
//   be created in, and its last name component (on Windows compared without
//   regard to letter case, as the file system compares names).
// A name whose identity cannot be known now is unknown: its directory does
// not exist or cannot be examined, it is a symbolic link that leads nowhere,
// it is empty or holds a NUL byte.
struct FileIdentity {
    enum class Kind { unknown, existing, toBeCreated };
    Kind kind = Kind::unknown;
    std::uint64_t device = 0;  // of the file, or of its directory
    std::uint64_t file = 0;
    std::string leaf;      // toBeCreated: the name in the directory
    bool regular = false;  // existing: a regular file (not a device, FIFO or directory)

    bool known() const { return kind != Kind::unknown; }
    // True when both are known and name the same file. Unknown identities
    // equal nothing, not even themselves.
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
