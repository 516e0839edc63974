/*
 * Decides whether two file names reach one file by asking the file system and comparing what it
 * says. identifyFile() turns away names that no system call could take and passes the rest to the
 * platform's identify(), which records the file's own numbers when it exists and the directory
 * entry it is under. sameFile() compares two such records. They are snapshots: nothing stays open,
 * so a record tells the state when it was made.
 */
#include "system/file_identity.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "system/directory_identity.h"
#include "system/path_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tormil {
namespace {

bool nameLeaf(const std::string& leaf) {
    return !leaf.empty() && leaf != "." && leaf != "..";
}

// Fills the entry of identity from the name's directory and leaf; false
// when the directory cannot be known.
bool identifyEntry(const std::string& name, FileIdentity& identity) {
    const auto [directory, leaf] = splitPathName(name);
    if (!nameLeaf(leaf)) {
        return false;
    }
    const DirectoryIdentity parent = identifyDirectory(directory);
    if (!parent.known) {
        return false;
    }
    // Reached when both checks have passed, so a false return leaves identity as it was;
    // identify() relies on this when it ignores the result for an existing file.
    identity.entryKnown = true;
    identity.directoryDevice = parent.device;
    identity.directoryFile = parent.file;
    identity.leaf = comparedLeaf(leaf, parent.foldsCase);
    return true;
}

#ifdef _WIN32

// Opens name for its attributes alone (directories too) and reads its
// identity; false when it cannot be opened.
bool identityOf(const std::string& name, FileIdentity& identity, DWORD& error) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened; sharing everything keeps
    // this short open from blocking other processes' reads, writes or renames.
    const HANDLE handle = CreateFileA(name.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (!read) {
        error = ERROR_INVALID_FUNCTION;  // a device such as NUL or CON
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    // Widened before the shift, which would otherwise push a 32-bit value out of its type: high 1
    // and low 2 give 0x100000002.
    identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.regular =
        type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

FileIdentity identify(const std::string& name) {
    FileIdentity identity;
    DWORD error = 0;
    if (identityOf(name, identity, error)) {
        identity.kind = FileIdentity::Kind::existing;
        identifyEntry(name, identity);
        return identity;
    }
    // A missing directory gives another code (ERROR_PATH_NOT_FOUND) and so ends as unknown. The
    // second test also fills the entry.
    if (error != ERROR_FILE_NOT_FOUND || !identifyEntry(name, identity)) {
        return FileIdentity{};
    }
    identity.kind = FileIdentity::Kind::toBeCreated;
    return identity;
}

#else

// The name its entry is under: a symbolic link's target, resolved.
std::string entryName(const std::string& name) {
    struct stat status;
    if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return name;
    }
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        return name;
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}

FileIdentity identify(const std::string& name) {
    FileIdentity identity;
    struct stat status;
    // stat follows links, so these numbers are the target's, and entryName() makes the entry the
    // target's as well. When stat fails, errno is tested before lstat can overwrite it.
    if (stat(name.c_str(), &status) == 0) {
        identity.kind = FileIdentity::Kind::existing;
        identity.device = static_cast<std::uint64_t>(status.st_dev);
        identity.file = static_cast<std::uint64_t>(status.st_ino);
        identity.regular = S_ISREG(status.st_mode);
        identifyEntry(entryName(name), identity);
        return identity;
    }
    // A symbolic link that leads nowhere would create a file elsewhere.
    if (errno != ENOENT || lstat(name.c_str(), &status) == 0 || !identifyEntry(name, identity)) {
        return FileIdentity{};
    }
    identity.kind = FileIdentity::Kind::toBeCreated;
    return identity;
}

#endif

}  // namespace

// Tries the file's own numbers, then the entry. The entry also matches a name identified before
// its file was created with one identified after; entryKnown keeps two paths ending in "." from
// matching on empty fields.
bool FileIdentity::sameFile(const FileIdentity& other) const {
    if (!known() || !other.known()) {
        return false;
    }
    // The kinds are tested because a file to be created keeps device and file at 0, and two such
    // would otherwise match.
    if (kind == Kind::existing && other.kind == Kind::existing && device == other.device &&
        file == other.file) {
        return true;
    }
    // One entry of one directory: what a file system that folds case gives
    // two spellings of (some give them file numbers of their own, too).
    return entryKnown && other.entryKnown && directoryDevice == other.directoryDevice &&
           directoryFile == other.directoryFile && leaf == other.leaf;
}

FileIdentity identifyFile(const std::string& name) {
    // c_str() ends at the first NUL, so "a\0b" would be examined as "a".
    if (name.empty() || name.find('\0') != std::string::npos) {
        return FileIdentity{};
    }
    return identify(name);
}

std::vector<FileIdentity> identifyFiles(const std::vector<std::string>& names) {
    std::vector<FileIdentity> identities;
    identities.reserve(names.size());
    for (const std::string& name : names) {
        identities.push_back(identifyFile(name));
    }
    return identities;
}

// Unknown identities match nothing, so false says little unless allKnown() holds for both lists.
// An empty list gives false.
bool anySameFile(const std::vector<FileIdentity>& a, const std::vector<FileIdentity>& b) {
    return std::any_of(a.begin(), a.end(), [&](const FileIdentity& x) {
        return std::any_of(b.begin(), b.end(), [&](const FileIdentity& y) { return x.sameFile(y); });
    });
}

bool allKnown(const std::vector<FileIdentity>& identities) {
    return std::all_of(identities.begin(), identities.end(),
                       [](const FileIdentity& i) { return i.known(); });
}

}  // namespace tormil
