#include "system/file_identity.h"

#include <algorithm>
#include <cerrno>

#include "system/path_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tormil {
namespace {

#ifdef _WIN32

// Opens name for its attributes alone (directories too) and reads its
// identity; false when it cannot be opened.
bool identityOf(const std::string& name, FileIdentity& identity, DWORD& error) {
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
    identity.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.regular =
        type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return true;
}

// The leaf as the file system compares it: in the ANSI code page, upper
// case, as UTF-8 bytes.
std::string foldedLeaf(const std::string& leaf) {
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
}

FileIdentity identify(const std::string& name) {
    FileIdentity identity;
    DWORD error = 0;
    if (identityOf(name, identity, error)) {
        identity.kind = FileIdentity::Kind::existing;
        return identity;
    }
    if (error != ERROR_FILE_NOT_FOUND) {
        return FileIdentity{};
    }
    const auto [directory, leaf] = splitPathName(name);
    FileIdentity parent;
    if (leaf.empty() || leaf == "." || leaf == ".." || !identityOf(directory, parent, error) ||
        parent.regular) {
        return FileIdentity{};
    }
    identity.kind = FileIdentity::Kind::toBeCreated;
    identity.device = parent.device;
    identity.file = parent.file;
    identity.leaf = foldedLeaf(leaf);
    return identity;
}

#else

FileIdentity identify(const std::string& name) {
    FileIdentity identity;
    struct stat status;
    if (stat(name.c_str(), &status) == 0) {
        identity.kind = FileIdentity::Kind::existing;
        identity.device = static_cast<std::uint64_t>(status.st_dev);
        identity.file = static_cast<std::uint64_t>(status.st_ino);
        identity.regular = S_ISREG(status.st_mode);
        return identity;
    }
    // A symbolic link that leads nowhere would create a file elsewhere.
    if (errno != ENOENT || lstat(name.c_str(), &status) == 0) {
        return FileIdentity{};
    }
    const auto [directory, leaf] = splitPathName(name);
    if (leaf.empty() || leaf == "." || leaf == ".." || stat(directory.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        return FileIdentity{};
    }
    identity.kind = FileIdentity::Kind::toBeCreated;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    identity.leaf = leaf;
    return identity;
}

#endif

}  // namespace

bool FileIdentity::sameFile(const FileIdentity& other) const {
    return known() && kind == other.kind && device == other.device && file == other.file &&
           leaf == other.leaf;
}

FileIdentity identifyFile(const std::string& name) {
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
