#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tormil {

// What a directory is, told by the file system rather than by the spelling
// of its name: its device and file number (on Windows the volume serial
// number and file index), reached through any symbolic links, and how it
// compares the names of its entries.
//
// A directory compares names without regard to letter case on Windows, and
// elsewhere where its file system does: FAT and exFAT (the kernel's and the
// FUSE ones), SMB shares, and an ext4, f2fs or tmpfs directory with the
// casefold attribute. There "R.txt" and "r.txt" are one file, also before
// either exists.
struct DirectoryIdentity {
    bool known = false;  // false: it does not exist, is no directory, or
                         // cannot be examined
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool foldsCase = false;

    bool operator==(const DirectoryIdentity&) const = default;
};

// Examines the directory name (one stat, and on Linux one open of it to read
// its attributes; a FUSE mount also reads /proc/self/mountinfo). An empty
// name, or one holding a NUL byte, is unknown.
DirectoryIdentity identifyDirectory(const std::string& name);

// A leaf as its directory compares it: as it is, or, in a directory that
// folds case, folded. On POSIX systems every byte A to Z becomes a to z:
// names are bytes there, and a FAT mount's single-byte character set folds
// just those (wider letters, such as accented or full-width ones, are left as
// they are, so two such spellings may still be taken for two files). On
// Windows every letter is folded, in the ANSI code page, as the file system
// does, and the result is UTF-8.
std::string comparedLeaf(std::string_view leaf, bool foldsCase);

}  // namespace tormil
