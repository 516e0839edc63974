#pragma once

// A FAT file system of the test's own, mounted with fusefat (a FUSE
// program, Debian package fusefat) on a directory of a scratch directory,
// for the tests of names that the file system compares without regard to
// letter case. POSIX systems only.

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace tormil::testing {

class FatMount {
  public:
    // Makes a small FAT image (mkfs.vfat) and mounts it with fusefat in the
    // foreground, as a child of the test. When that cannot be done here (no
    // mkfs.vfat or fusefat, no /dev/fuse, no right to mount), mounted() is
    // false and whyNot() says why, for the test to skip with.
    FatMount();
    // Unmounts (fusermount -u) and waits for fusefat to end, killing it by
    // its process id if it does not.
    ~FatMount();
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    // The mounted directory.
    const std::filesystem::path& path() const { return mountPoint_; }

  private:
    ScratchDir scratch_;
    std::filesystem::path mountPoint_;
    int pid_ = -1;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace tormil::testing
