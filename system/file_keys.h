#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/directory_identity.h"

namespace tormil {

// The files a batch names, each numbered once, by a key that the batch's own
// writing does not change: the directory the file's entry is in, told by its
// identity (system/directory_identity.h), and the entry's name as that
// directory compares names. The file's own number (inode) never enters the
// key, since replacing a file whole gives it a new one; so a key is the same
// before a job writes its file, after, and while another process renames a
// file over it.
//
// Cost: one examination of each distinct directory spelling, and, in
// examine(), one reading of the entries of each directory that holds a
// numbered file; nothing per file. Memory: a few tens of bytes per file and
// the bytes of its first name.
class FileKeys {
  public:
    // A directory of the keys: its identity, and its absolute name with
    // symbolic links resolved (for a directory that cannot be examined, the
    // name made absolute and normalised as written).
    struct Directory {
        DirectoryIdentity identity;
        std::string path;
        std::string spelling;  // as first met, to read it by
    };
    // Two names of one existing file through a hard link, by their numbers.
    struct HardLink {
        std::uint32_t first;
        std::uint32_t other;
    };

    FileKeys() = default;
    FileKeys(const FileKeys&) = delete;
    FileKeys& operator=(const FileKeys&) = delete;
    FileKeys(FileKeys&&) = default;
    FileKeys& operator=(FileKeys&&) = default;

    // The number of the file that name reaches: from 0 in the order first
    // met, the same for every spelling of one entry.
    std::uint32_t number(std::string_view name);

    // Reads the entries of every directory that holds a numbered file and
    // has not been read yet: an entry that is a symbolic link has its
    // target numbered too (and read, in turn), and is one file with it from
    // then on (see file()); entries that reach one existing regular file
    // through hard links are noted (see hardLinks()).
    void examine();

    // Examines the one entry of number n instead (one lstat): when it is a
    // symbolic link, its target is numbered and n is one file with it. For
    // a caller that keys a few files in large directories.
    void followLink(std::uint32_t n);

    // The file that number n stands for after examine(): n itself, or the
    // number of its symbolic link's target.
    std::uint32_t file(std::uint32_t n) const;
    const std::vector<HardLink>& hardLinks() const { return hardLinks_; }

    std::size_t size() const { return entries_.size(); }
    std::uint32_t directoryOf(std::uint32_t n) const { return entries_[n].directory; }
    std::string_view leafOf(std::uint32_t n) const;
    // The name n was first met by.
    std::string_view nameOf(std::uint32_t n) const;
    const Directory& directory(std::uint32_t d) const { return directories_[d]; }
    std::size_t directoryCount() const { return directories_.size(); }

  private:
    struct Entry {
        std::uint32_t directory;
        std::uint32_t leafAt;
        std::uint32_t leafSize;
        std::uint32_t nameAt;
        std::uint32_t nameSize;
    };
    std::uint32_t directoryNumber(const std::string& spelling);
    std::uint32_t find(std::uint32_t directory, std::string_view leaf, std::uint64_t hash) const;
    void grow();
    void readDirectory(std::uint32_t d);
    void examineEach();  // Windows' examine()
    // Notes the hard links among inodes_[from, to), which share a number.
    void linkedAmong(std::size_t from, std::size_t to);

    std::string bytes_;  // every leaf and first name, one after the other
    std::vector<Entry> entries_;
    std::unordered_map<std::uint32_t, std::uint32_t> links_;  // a link's entry: its target's
    std::vector<std::uint32_t> slots_;  // open addressing: entry + 1, 0 free
    std::vector<Directory> directories_;
    std::unordered_map<std::string, std::uint32_t> bySpelling_;
    std::unordered_map<std::string, std::uint32_t> byIdentity_;
    std::size_t examined_ = 0;  // directories read so far
    struct Inode {
        std::uint64_t inode;
        std::uint32_t directory;  // whose device it is on
        std::uint32_t number;
    };
    std::vector<Inode> inodes_;  // of the regular files read so far
    std::vector<HardLink> hardLinks_;
};

}  // namespace tormil
