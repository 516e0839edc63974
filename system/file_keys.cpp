/*
 * Gives each directory entry that a batch names one small number, however it is spelled, and finds
 * which numbers are links to one file. number() reduces a name to a directory number and the leaf
 * as that directory compares it, and looks the pair up in an open-addressing table; a number is an
 * index into entries_ and stays valid, since entries are not removed. examine() then reads the
 * directories and fills links_ and hardLinks_, which file() and hardLinks() answer from. Number
 * the names first: on POSIX systems a directory already read is not read again.
 */
#include "system/file_keys.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <system_error>

#include "system/path_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

// find(), grow() and number() must agree on this hash, as slots_ keeps no copy of it. The cast
// keeps a byte above 0x7f from being sign-extended over the upper bits.
std::uint64_t hashOf(std::uint32_t directory, std::string_view leaf) {
    std::uint64_t h = 1469598103934665603ull ^ directory;
    for (const char c : leaf) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

#ifdef _WIN32
// The name made absolute as the system makes it, in the ANSI code page
// (std::filesystem would take a CP932 name byte by byte).
std::string fullName(const std::string& name) {
    const DWORD size = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return name;
    }
    std::string full(size, '\0');
    const DWORD written = GetFullPathNameA(name.c_str(), size, full.data(), nullptr);
    // The first call counts the closing NUL, the second does not: for "C:\a.txt" size is 9 and
    // written 8. A result that no longer fits, as when the current directory changed in between,
    // becomes empty, and the name is used as given.
    full.resize(written < size ? written : 0);
    return full.empty() ? name : full;
}
#endif

std::string absoluteNormal(const std::string& name) {
#ifdef _WIN32
    return fullName(name);
#else
    // lexically_normal() works on the text alone, so "a/../b" ends in "b" even where a is a
    // symbolic link.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? name : absolute.lexically_normal().generic_string();
#endif
}

std::string resolvedPath(const std::string& name) {
#ifdef _WIN32
    return fullName(name);
#else
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        return absoluteNormal(name);
    }
    std::string path = resolved;
    std::free(resolved);
    return path;
#endif
}

// The colon keeps device 1, file 23 apart from device 12, file 3. Keys of directories that cannot
// be examined start with "?", so they cannot equal one of these.
std::string identityText(const DirectoryIdentity& identity) {
    std::string text;
    text += std::to_string(identity.device);
    text += ':';
    text += std::to_string(identity.file);
    return text;
}

}  // namespace

// Uses two maps: bySpelling_ spares a second examination of the same spelling, and byIdentity_
// brings different spellings of one directory to one number. The first answer is kept, so a
// spelling that could not be examined stays unknown here even if the directory appears later.
std::uint32_t FileKeys::directoryNumber(const std::string& spelling) {
    if (const auto at = bySpelling_.find(spelling); at != bySpelling_.end()) {
        return at->second;
    }
    Directory directory;
    directory.identity = identifyDirectory(spelling);
    directory.spelling = spelling;
    // Directories that cannot be examined are told apart by their names.
    // (Appended piece by piece: GCC 12 warns falsely of "?" + a string.)
    std::string key;
    if (directory.identity.known) {
        key = identityText(directory.identity);
    } else {
        key += '?';
        key += absoluteNormal(spelling);
    }
    const auto [at, added] = byIdentity_.emplace(key, static_cast<std::uint32_t>(directories_.size()));
    if (added) {
        directory.path = directory.identity.known ? resolvedPath(spelling) : key.substr(1);
        directories_.push_back(std::move(directory));
    }
    bySpelling_.emplace(spelling, at->second);
    return at->second;
}

std::uint32_t FileKeys::find(std::uint32_t directory, std::string_view leaf,
                             std::uint64_t hash) const {
    if (slots_.empty()) {
        return 0;
    }
    const std::size_t mask = slots_.size() - 1;
    // Ends because number() keeps at least half the slots free. The mask stands for a modulo, so
    // the table's size has to be a power of two, as grow() makes it.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) {
            return 0;
        }
        const Entry& e = entries_[slot - 1];
        if (e.directory == directory && leafOf(slot - 1) == leaf) {
            return slot;
        }
    }
}

void FileKeys::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t n = 0; n < entries_.size(); ++n) {
        std::size_t at = hashOf(entries_[n].directory, leafOf(n)) & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = n + 1;
    }
    slots_ = std::move(slots);
}

// The view points into bytes_, so a later number() that adds a name can leave it dangling; copy it
// if it must last.
std::string_view FileKeys::leafOf(std::uint32_t n) const {
    return std::string_view(bytes_).substr(entries_[n].leafAt, entries_[n].leafSize);
}

std::string_view FileKeys::nameOf(std::uint32_t n) const {
    return std::string_view(bytes_).substr(entries_[n].nameAt, entries_[n].nameSize);
}

std::uint32_t FileKeys::number(std::string_view name) {
    const PathName parts = splitPathName(std::string(name));
    const std::uint32_t d = directoryNumber(parts.directory);
    const std::string leaf = comparedLeaf(parts.leaf, directories_[d].identity.foldsCase);
    const std::uint64_t hash = hashOf(d, leaf);
    if (const std::uint32_t slot = find(d, leaf, hash); slot != 0) {
        return slot - 1;
    }
    // With 1024 slots the 512th entry fits ((511 + 1) * 2 = 1024) and the 513th doubles the table.
    // Growing has to come before the search for a free slot below, since it moves the entries.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        grow();
    }
    const auto n = static_cast<std::uint32_t>(entries_.size());
    Entry e;
    e.directory = d;
    e.nameAt = static_cast<std::uint32_t>(bytes_.size());
    e.nameSize = static_cast<std::uint32_t>(name.size());
    bytes_ += name;
    e.leafSize = static_cast<std::uint32_t>(leaf.size());
    // The leaf is the name's tail, unless folding changed it.
    if (name.size() >= leaf.size() && name.substr(name.size() - leaf.size()) == leaf) {
        // "dir/R.txt" stored at 100 is 9 bytes long, so its leaf "R.txt" is at 100 + 9 - 5 = 104.
        // Folded to "r.txt", it would be appended at 109 instead.
        e.leafAt = e.nameAt + e.nameSize - e.leafSize;
    } else {
        e.leafAt = static_cast<std::uint32_t>(bytes_.size());
        bytes_ += leaf;
    }
    entries_.push_back(e);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0) {
        at = (at + 1) & mask;
    }
    slots_[at] = n + 1;
    return n;
}

// The step limit also ends a loop of links: with a to b and b to a, links_ holds two, and two
// steps from a return to a.
std::uint32_t FileKeys::file(std::uint32_t n) const {
    // Links to links: at most as many steps as there are files.
    for (std::size_t steps = 0; steps < links_.size(); ++steps) {
        const auto at = links_.find(n);
        if (at == links_.end()) {
            break;
        }
        n = at->second;
    }
    return n;
}

void FileKeys::examine() {
#ifdef _WIN32
    examineEach();
    return;
#endif
    // At most one per entry: made once, not doubled as it fills.
    inodes_.reserve(entries_.size());
    // readDirectory() may number link targets in new directories, so the size is looked at again
    // on each round and those are read too.
    while (examined_ < directories_.size()) {
        readDirectory(static_cast<std::uint32_t>(examined_++));
    }
    // Entries of one existing file, in any directories: hard links. The
    // entries' numbers from the directory readings only point at them (a
    // FUSE file system may give every entry the same one); the names of
    // entries that share one are made sure of with a stat each.
    const auto device = [this](const Inode& i) { return directories_[i.directory].identity.device; };
    std::sort(inodes_.begin(), inodes_.end(), [&](const Inode& a, const Inode& b) {
        return std::tuple(device(a), a.inode, a.number) < std::tuple(device(b), b.inode, b.number);
    });
    // inodes_ keeps the files of earlier calls, so the pairs are built afresh instead of being
    // added twice.
    hardLinks_.clear();
    for (std::size_t from = 0; from < inodes_.size();) {
        std::size_t to = from + 1;
        while (to < inodes_.size() && device(inodes_[to]) == device(inodes_[from]) &&
               inodes_[to].inode == inodes_[from].inode) {
            ++to;
        }
        if (to - from > 1) {
            linkedAmong(from, to);
        }
        from = to;
    }
}

#ifdef _WIN32

void FileKeys::linkedAmong(std::size_t, std::size_t) {}

// Does nothing here: on Windows links_ is filled by examineEach() alone.
void FileKeys::followLink(std::uint32_t) {}

void FileKeys::readDirectory(std::uint32_t) {}

// Windows tells neither a file's links nor its identity from a directory's
// entries: every name that exists is opened once, for its volume, file index
// and number of links. Two names of one file are hard links where it has
// more than one link, and otherwise a symbolic link (or junction) and its
// target, which are one file from then on.
void FileKeys::examineEach() {
    struct Found {
        std::uint64_t volume;
        std::uint64_t index;
        std::uint32_t number;
        DWORD links;
    };
    std::vector<Found> found;
    for (std::uint32_t n = 0; n < entries_.size(); ++n) {
        if (!directories_[entries_[n].directory].identity.known) {
            continue;
        }
        // The open follows symbolic links, so a link reports the volume and index of its target.
        const HANDLE handle =
            CreateFileA(std::string(nameOf(n)).c_str(), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(handle, &info)) {
            found.push_back({info.dwVolumeSerialNumber,
                             (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, n,
                             info.nNumberOfLinks});
        }
        CloseHandle(handle);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.volume, a.index, a.number) < std::tie(b.volume, b.index, b.number);
    });
    hardLinks_.clear();
    for (std::size_t i = 1; i < found.size(); ++i) {
        const Found& first = found[i - 1];
        const Found& other = found[i];
        if (first.volume != other.volume || first.index != other.index) {
            continue;
        }
        if (other.links > 1) {
            hardLinks_.push_back({first.number, other.number});
        } else {
            // Sorting put the lowest number first, so it stands for the file, be it link or
            // target: of 2, 5 and 9, 5 gets 2, and 9 gets file(5), which is 2.
            links_[other.number] = file(first.number);
        }
    }
}

#else

void FileKeys::linkedAmong(std::size_t from, std::size_t to) {
    // (device, file number, our number) of each name that is one of several
    // links to its file.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> linked;
    for (std::size_t i = from; i < to; ++i) {
        struct stat status;
        if (stat(std::string(nameOf(inodes_[i].number)).c_str(), &status) == 0 &&
            status.st_nlink > 1) {
            linked.emplace_back(static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino), inodes_[i].number);
        }
    }
    std::sort(linked.begin(), linked.end());
    for (std::size_t i = 1; i < linked.size(); ++i) {
        if (std::get<0>(linked[i]) == std::get<0>(linked[i - 1]) &&
            std::get<1>(linked[i]) == std::get<1>(linked[i - 1])) {
            // Neighbours are paired: numbers 2, 5 and 9 of one file give {2, 5} and {5, 9}, not
            // {2, 9}.
            hardLinks_.push_back({std::get<2>(linked[i - 1]), std::get<2>(linked[i])});
        }
    }
}

void FileKeys::followLink(std::uint32_t n) {
    const std::string name(nameOf(n));
    struct stat status;
    if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return;
    }
    // realpath() follows the whole chain of links and fails when the target is missing, so a link
    // that leads nowhere stays a file of its own.
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) {
        return;
    }
    const std::string target = resolved;
    std::free(resolved);
    const std::uint32_t t = number(target);
    if (t != n) {
        links_[n] = t;
    }
}

void FileKeys::readDirectory(std::uint32_t d) {
    if (!directories_[d].identity.known) {
        return;
    }
    const std::string spelling = directories_[d].spelling;
    DIR* listing = opendir(spelling.c_str());
    if (listing == nullptr) {
        return;
    }
    const bool folds = directories_[d].identity.foldsCase;
    std::vector<std::pair<std::uint32_t, std::string>> links;
    while (const dirent* entry = readdir(listing)) {
        const std::string leaf = comparedLeaf(entry->d_name, folds);
        // Entries that the batch did not name are passed over before any stat, so a large
        // directory costs little more than its listing.
        const std::uint32_t slot = find(d, leaf, hashOf(d, leaf));
        if (slot == 0) {
            continue;
        }
        unsigned char type = entry->d_type;
        std::uint64_t inode = entry->d_ino;
        if (type == DT_UNKNOWN) {
            struct stat status;
            if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            // DT_DIR stands here for anything that is neither a link nor a regular file; the tests
            // below skip it.
            type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_DIR;
            inode = status.st_ino;
        }
        if (type == DT_LNK) {
            char target[4096];
            const ssize_t size = readlinkat(dirfd(listing), entry->d_name, target, sizeof target);
            // readlinkat() adds no NUL and cuts a long target silently, so a result that fills the
            // buffer is dropped.
            if (size > 0 && static_cast<std::size_t>(size) < sizeof target) {
                std::string name(target, static_cast<std::size_t>(size));
                if (name[0] != '/') {
                    // A relative target starts from the link's own directory: "../a" in "out"
                    // becomes "out/../a".
                    name = spelling + "/" + name;
                }
                links.emplace_back(slot - 1, std::move(name));
            }
        } else if (type == DT_REG) {
            inodes_.push_back({inode, d, slot - 1});
        }
    }
    closedir(listing);
    // Numbered after the reading: numbering may grow the tables.
    for (auto& [link, target] : links) {
        // Records one step of a chain, which file() joins to the others; unlike in followLink(),
        // the target need not exist.
        const std::uint32_t t = number(target);
        if (t != link) {
            links_[link] = t;
        }
    }
}

#endif

}  // namespace tormil
