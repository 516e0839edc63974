/*
 * Tells directories apart by what the system reports about them, and folds entry names the way a
 * directory compares them. identifyDirectory fills in the identity, including whether the
 * directory folds case; that flag is what a caller hands to comparedLeaf. On Linux the answer
 * comes from the file system's type first, then for a FUSE mount from its entry in the mount
 * table, and otherwise from the directory's own attributes.
 */
#include "system/directory_identity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

namespace tormil {
namespace {

#ifdef __linux__

// File systems whose every directory folds case.
bool foldingFileSystem(long type) {
    // The cast matters where long has 32 bits: a type such as 0xff534d42 would be negative there
    // and match no case.
    switch (static_cast<unsigned long>(type)) {
        case 0x4d44u:      // FAT (msdos, vfat)
        case 0x2011bab0u:  // exFAT
        case 0x517bu:      // SMB
        case 0xff534d42u:  // CIFS
        case 0xfe534d42u:  // SMB2
            return true;
        default:
            return false;
    }
}

// FUSE reports this one type for whatever is mounted through it, so the type alone cannot tell
// whether names are folded.
constexpr unsigned long kFuseMagic = 0x65735546u;
#ifndef FS_CASEFOLD_FL
// For system headers that do not define the flag yet.
#define FS_CASEFOLD_FL 0x40000000
#endif

// The type of the FUSE file system mounted on device, as /proc/self/mountinfo
// names it ("fuse.fusefat"); empty when it cannot be told.
std::string fuseType(dev_t device) {
    std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr) {
        return {};
    }
    // Device numbers are compared as text, in the form the table uses, such as "0:52".
    const std::string wanted =
        std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string type;
    char line[4096];
    while (type.empty() && std::fgets(line, sizeof line, mounts) != nullptr) {
        // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE ..."
        char id[32];
        char parent[32];
        char numbers[64];
        if (std::sscanf(line, "%31s %31s %63s", id, parent, numbers) != 3 || wanted != numbers) {
            continue;
        }
        // The number of tags before the dash varies, so the type is found by the separator and not
        // by counting fields: "36 35 0:52 / /mnt/usb rw - fuse.exfat ..." gives "fuse.exfat".
        // Spaces inside paths are escaped in this table, so a path cannot look like the separator.
        const char* dash = std::strstr(line, " - ");
        if (dash == nullptr) {
            continue;
        }
        char name[256];
        if (std::sscanf(dash + 3, "%255s", name) == 1) {
            type = name;
        }
    }
    std::fclose(mounts);
    return type;
}

bool fuseFolds(dev_t device) {
    const std::string type = fuseType(device);
    return type == "fuse.fusefat" || type == "fuse.exfat" || type == "fuse.fatfs";
}

bool foldsCase(const std::string& name, const struct stat& status) {
    struct statfs fileSystem;
    // When statfs fails, or names a type not decided here, the directory's attributes below settle
    // the question.
    if (statfs(name.c_str(), &fileSystem) == 0) {
        if (foldingFileSystem(fileSystem.f_type)) {
            return true;
        }
        if (static_cast<unsigned long>(fileSystem.f_type) == kFuseMagic) {
            return fuseFolds(status.st_dev);
        }
    }
    // A casefold directory (ext4, f2fs, tmpfs) says so in its attributes.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A directory that cannot be opened for reading counts as one that does not fold.
        return false;
    }
    int flags = 0;
    // A file system without these attributes makes the ioctl fail, which also means no folding.
    const bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folds;
}

#elif !defined(_WIN32)

bool foldsCase(const std::string&, const struct stat&) {
    return false;
}

#endif

}  // namespace

// The identity starts out unknown and is returned so from each failed check; known is set only
// once the name has proved to be a directory.
DirectoryIdentity identifyDirectory(const std::string& name) {
    DirectoryIdentity identity;
    // The system calls take a C string, which would end at the NUL and examine some other
    // directory.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return identity;
    }
#ifdef _WIN32
    // Asking for no access rights is enough to query the information, full sharing keeps other
    // programs' opens working, and FILE_FLAG_BACKUP_SEMANTICS is required to open a directory at
    // all.
    const HANDLE handle = CreateFileA(name.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return identity;
    }
    identity.known = true;
    identity.device = info.dwVolumeSerialNumber;
    // The two 32-bit halves make one number: high 1 and low 2 give 0x100000002.
    identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.foldsCase = true;
#else
    struct stat status;
    // stat and not lstat, so that a symbolic link gets the identity of the directory it leads to.
    if (stat(name.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return identity;
    }
    identity.known = true;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    identity.foldsCase = foldsCase(name, status);
#endif
    return identity;
}

std::string comparedLeaf(std::string_view leaf, bool foldsCase) {
    if (!foldsCase) {
        return std::string(leaf);
    }
#ifdef _WIN32
    // Each conversion runs twice, first without a buffer to learn the length and then to fill it.
    // Lengths are passed explicitly, so no terminating NUL ends up in the result.
    const int n = MultiByteToWideChar(CP_ACP, 0, leaf.data(), static_cast<int>(leaf.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, leaf.data(), static_cast<int>(leaf.size()), wide.data(), n);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string folded(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), folded.data(), m,
                        nullptr, nullptr);
    return folded;
#else
    std::string folded(leaf);
    for (char& c : folded) {
        // Plain byte arithmetic, so the result does not depend on the locale as tolower would: 'R'
        // is 82, and 82 - 65 + 97 is 114, 'r'.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
#endif
}

}  // namespace tormil
