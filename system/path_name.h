#pragma once

#include <cstddef>
#include <string>

namespace tormil {

// A file name cut before its last component, as the system cuts it:
// "a/b/c" gives "a/b" and "c", "c" gives "." and "c", "/c" gives "/" and "c",
// and "a/" gives "a" and an empty leaf. On Windows both separators count, so
// does a drive's colon ("c:x" gives "c:." and "x", "c:\\x" gives "c:\\" and
// "x"), and a 0x5C that is the second byte of a double-byte character of the
// ANSI code page is no separator. Nothing is resolved: ".." and symbolic
// links stay as written.
struct PathName {
    std::string directory;
    std::string leaf;
};

PathName splitPathName(const std::string& name);

// No system the program runs on opens a name of this many bytes or more
// (Linux takes 4095 and a terminating zero; Windows's narrow calls fewer).
inline constexpr std::size_t kPathLimit = 4096;

}  // namespace tormil
