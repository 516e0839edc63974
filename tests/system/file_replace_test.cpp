// Replacing a file whole, with the system's calls failed on purpose where a
// disk, a directory or the permissions would fail them: whatever fails, the
// file is its previous version or its new one, and no temporary is left.
#include "system/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/file_calls.h"
#endif

namespace tormil {
namespace {

using testing::namesIn;
using testing::ScratchDir;

TEST(TemporaryLeaf, StaysWithinTheLimitWhateverTheNamesLength) {
    const std::string suffix = ".tormil-0123456789";
    const struct {
        std::string leaf;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"a.txt", 255, "a.txt" + suffix},
        {std::string(237, 'n'), 255, std::string(237, 'n') + suffix},
        {std::string(238, 'n'), 255, std::string(237, 'n') + suffix},
        {std::string(255, 'n'), 255, std::string(237, 'n') + suffix},
        {std::string(300, 'n'), 143, std::string(125, 'n') + suffix},
        {"abc", 10, suffix},  // no room for any of it
        {"", 255, suffix},
    };
    for (const auto& c : cases) {
        const std::string leaf = temporaryLeaf(c.leaf, suffix, c.limit);
        EXPECT_EQ(leaf, c.expected) << c.leaf.size() << " bytes, limit " << c.limit;
        EXPECT_LE(leaf.size(), std::max(c.limit, suffix.size()));
    }
}

TEST(ReplaceWhole, ReplacesAndLeavesNothingBeside) {
    ScratchDir dir;
    dir.write("out.txt", "old\n");
    EXPECT_EQ(replaceWhole(dir.file("out.txt"), "new\n", WriteMode::binary), 0);
    EXPECT_EQ(dir.readBytes("out.txt"), "new\n");
    EXPECT_EQ(replaceWhole(dir.file("fresh.txt"), "made\n", WriteMode::binary), 0);
    EXPECT_EQ(dir.readBytes("fresh.txt"), "made\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fresh.txt", "out.txt"}));
}

#ifndef _WIN32

ino_t inodeOf(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
    return status.st_ino;
}

// Fails a call: errno set, -1 returned.
int failWith(int error) {
    errno = error;
    return -1;
}

// Calls as a file system without unnamed files answers them (EOPNOTSUPP
// to O_TMPFILE).
void withoutUnnamedFiles(FileCalls& calls) {
    const auto real = calls.openAt;
    calls.openAt = [real](int directory, const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            return failWith(EOPNOTSUPP);
        }
#endif
        return real(directory, path, flags, mode);
    };
}

bool isDirectory(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// What one replacement of dir/name gave.
struct Outcome {
    bool created = false;  // create() gave a stream
    bool done = false;     // and everything after it succeeded
    int error = 0;
    bool inPlaceInstead = false;
};

Outcome replaceThrough(const FileCalls& calls, const std::string& name, const std::string& bytes,
                       const std::function<void()>& whileOpen = {}) {
    Outcome outcome;
    Replacement replacement(calls);
    std::FILE* file = replacement.create(name, outcome.error, WriteMode::binary);
    outcome.inPlaceInstead = replacement.inPlaceInstead();
    if (file == nullptr) {
        return outcome;
    }
    outcome.created = true;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
    if (whileOpen) {
        whileOpen();
    }
    if (!replacement.flush(outcome.error)) {
        return outcome;
    }
    outcome.done = replacement.complete(outcome.error);
    return outcome;
}

// Each call the replacement makes, failed as a disk, a directory or the
// permissions fail it. The file must end old or new, whole, and nothing may
// be left beside it.
TEST(Replacement, EveryFailingCallLeavesTheOldFileOrTheNewOne) {
    // What the destination holds afterwards: its old version, the new one
    // (put in its place, or written into it), or nothing, as a file
    // emptied in place whose new bytes could not be written.
    enum class Ends { old, renamed, inPlace, emptied };
    const struct {
        const char* what;
        std::function<void(FileCalls&)> inject;
        int error;      // what the replacement says; 0: it succeeds
        Ends ends;      // the destination afterwards
        bool inPlaceInstead = false;
    } cases[] = {
        {"the file's fsync fails",
         [](FileCalls& c) {
             c.fsync = [](int fd) { return isDirectory(fd) ? ::fsync(fd) : failWith(EIO); };
         },
         EIO, Ends::old},
        {"the destination's bits cannot be given",
         [](FileCalls& c) { c.fchmod = [](int, mode_t) { return failWith(EIO); }; }, EIO,
         Ends::old},
        {"the rename fails",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EIO); };
         },
         EIO, Ends::old},
        {"the rename is refused, as a sticky directory refuses it",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EPERM); };
         },
         0, Ends::inPlace},
        {"the rename is refused and the bytes do not all go in",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EPERM); };
             c.write = [](int, const void*, size_t) -> ssize_t { return failWith(ENOSPC); };
         },
         ENOSPC, Ends::emptied},
        {"the directory's fsync fails after the rename",
         [](FileCalls& c) {
             c.fsync = [](int fd) { return isDirectory(fd) ? failWith(EIO) : ::fsync(fd); };
         },
         EIO, Ends::renamed},
        {"the file system cannot flush a directory",
         [](FileCalls& c) {
             c.fsync = [](int fd) { return isDirectory(fd) ? failWith(EINVAL) : ::fsync(fd); };
         },
         0, Ends::renamed},
        {"the destination may not be written",
         [](FileCalls& c) {
             c.open = [](const char* path, int flags, mode_t mode) {
                 return (flags & O_ACCMODE) == O_WRONLY ? failWith(EACCES)
                                                        : ::open(path, flags, mode);
             };
         },
         EACCES, Ends::old},
        {"the directory refuses new files",
         [](FileCalls& c) {
             c.openAt = [](int, const char*, int, mode_t) { return failWith(EACCES); };
         },
         EACCES, Ends::old, true},
        {"the file system makes no unnamed files", withoutUnnamedFiles, 0, Ends::renamed},
        {"the unnamed file cannot be linked",
         [](FileCalls& c) {
             c.linkAt = [](int, const char*, int, const char*, int) { return failWith(EIO); };
         },
#ifdef O_TMPFILE
         EIO, Ends::old},
#else
         0, Ends::renamed},  // the temporary is named from the start
#endif
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("out.txt", "the old version\n");
        const ino_t before = inodeOf(dir.file("out.txt"));
        FileCalls calls = systemFileCalls();
        c.inject(calls);
        const Outcome outcome = replaceThrough(calls, dir.file("out.txt"), "the new version\n");
        EXPECT_EQ(outcome.done, c.error == 0) << c.what;
        EXPECT_EQ(outcome.error, c.error) << c.what;
        EXPECT_EQ(outcome.inPlaceInstead, c.inPlaceInstead) << c.what;
        const char* const expected[] = {"the old version\n", "the new version\n",
                                        "the new version\n", ""};
        EXPECT_EQ(dir.readBytes("out.txt"), expected[static_cast<int>(c.ends)]) << c.what;
        if (c.ends == Ends::renamed || c.ends == Ends::inPlace) {
            // In place is the same file; a rename puts another in its place.
            EXPECT_EQ(inodeOf(dir.file("out.txt")) == before, c.ends == Ends::inPlace) << c.what;
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"}) << c.what;
    }
}

// While it is written, an unnamed temporary is nowhere to be seen, so a
// program killed then leaves nothing; a named one (where there are no
// unnamed files) stays within the limit on a name, however long the
// destination's is.
TEST(Replacement, TheTemporaryIsUnnamedOrWithinTheNameLimit) {
    for (const bool unnamed : {true, false}) {
        for (const std::size_t length : {std::size_t{5}, std::size_t{238}, std::size_t{255}}) {
            ScratchDir dir;
            const std::string leaf = std::string(length - 4, 'n') + ".txt";
            dir.write(leaf, "old\n");
            FileCalls calls = systemFileCalls();
            if (!unnamed) {
                withoutUnnamedFiles(calls);
            }
            const std::string what =
                std::string(unnamed ? "unnamed" : "named") + ", " + std::to_string(length);
            const Outcome outcome = replaceThrough(calls, dir.file(leaf), "new\n", [&] {
                std::vector<std::string> names = namesIn(dir.path());
#ifdef O_TMPFILE
                if (unnamed) {
                    EXPECT_EQ(names, std::vector<std::string>{leaf}) << what;
                    return;
                }
#endif
                ASSERT_EQ(names.size(), 2u) << what;
                for (const std::string& name : names) {
                    EXPECT_LE(name.size(), 255u) << what;
                    if (name != leaf) {
                        EXPECT_EQ(name.substr(0, std::min<std::size_t>(length, 20)),
                                  leaf.substr(0, std::min<std::size_t>(length, 20)))
                            << what;
                    }
                }
            });
            EXPECT_TRUE(outcome.done) << what << ": " << outcome.error;
            EXPECT_EQ(dir.readBytes(leaf), "new\n") << what;
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{leaf}) << what;
        }
    }
}

// A new file takes its name at once, with no temporary name between.
TEST(Replacement, ANewFileIsNamedWithoutARename) {
    ScratchDir dir;
    int renames = 0;
    FileCalls calls = systemFileCalls();
    const auto real = calls.renameAt;
    calls.renameAt = [&](int from, const char* a, int to, const char* b) {
        ++renames;
        return real(from, a, to, b);
    };
    const Outcome outcome = replaceThrough(calls, dir.file("new.txt"), "made\n");
    EXPECT_TRUE(outcome.done) << outcome.error;
    EXPECT_EQ(dir.readBytes("new.txt"), "made\n");
#ifdef O_TMPFILE
    EXPECT_EQ(renames, 0);
#endif
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"new.txt"});
}

// The destination's permission bits, owner and group are the replacement's.
// Giving another user's owner takes the superuser; where the system refuses
// it, the bytes are written in place, which keeps them too.
TEST(Replacement, KeepsModeOwnerAndGroup) {
    const bool root = geteuid() == 0;
    for (const bool refused : {false, true}) {
        ScratchDir dir;
        dir.write("out.txt", "old\n");
        ASSERT_EQ(chmod(dir.file("out.txt").c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(dir.file("out.txt").c_str(), 65534, 65534), 0);
        } else if (refused) {
            GTEST_SKIP() << "only the superuser can make a file of another user's to replace";
        }
        struct stat before {};
        ASSERT_EQ(stat(dir.file("out.txt").c_str(), &before), 0);
        FileCalls calls = systemFileCalls();
        if (refused) {
            calls.fchown = [](int, uid_t, gid_t) { return failWith(EPERM); };
        }
        const Outcome outcome = replaceThrough(calls, dir.file("out.txt"), "new\n");
        EXPECT_TRUE(outcome.done) << refused << ": " << outcome.error;
        struct stat after {};
        ASSERT_EQ(stat(dir.file("out.txt").c_str(), &after), 0);
        EXPECT_EQ(dir.readBytes("out.txt"), "new\n");
        EXPECT_EQ(after.st_mode & 07777, 0640u) << refused;
        EXPECT_EQ(after.st_uid, before.st_uid) << refused;
        EXPECT_EQ(after.st_gid, before.st_gid) << refused;
        EXPECT_EQ(after.st_ino == before.st_ino, refused) << "written in place only when refused";
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

// A file system that cannot set a file's bits or owner at all (fusefat
// answers ENOSYS) gets the bytes in place, which keeps them, where the
// temporary's differ from the destination's; a temporary that has them
// already is renamed as anywhere. Such a failure used to fail the job, so
// that a job could not run again over its own outputs. A real failure of the
// same calls still fails and keeps the previous version.
enum class Kept { renamed, inPlace, old };

struct UnkeptCase {
    const char* what;
    std::function<void(FileCalls&)> inject;
    bool otherBits;   // the destination's bits are not a new file's
    bool otherOwner;  // it belongs to another user (which takes root to make)
    Kept ends;
    int error = 0;
};

std::function<void(FileCalls&)> fchmodFails(int error) {
    return [error](FileCalls& c) { c.fchmod = [error](int, mode_t) { return failWith(error); }; };
}

std::function<void(FileCalls&)> fchownFails(int error) {
    return [error](FileCalls& c) {
        c.fchown = [error](int, uid_t, gid_t) { return failWith(error); };
    };
}

void expectUnkept(const UnkeptCase& c) {
    ScratchDir dir;
    dir.write("out.txt", "old\n");
    struct stat before {};
    ASSERT_EQ(stat(dir.file("out.txt").c_str(), &before), 0);
    if (c.otherBits) {
        ASSERT_EQ(chmod(dir.file("out.txt").c_str(), (before.st_mode & 07777) ^ 0004), 0);
    }
    if (c.otherOwner) {
        ASSERT_EQ(chown(dir.file("out.txt").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(stat(dir.file("out.txt").c_str(), &before), 0);
    FileCalls calls = systemFileCalls();
    c.inject(calls);
    const Outcome outcome = replaceThrough(calls, dir.file("out.txt"), "new\n");
    EXPECT_EQ(outcome.done, c.error == 0) << c.what;
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(dir.readBytes("out.txt"), c.ends == Kept::old ? "old\n" : "new\n") << c.what;
    struct stat after {};
    ASSERT_EQ(stat(dir.file("out.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
    EXPECT_EQ(after.st_ino == before.st_ino, c.ends != Kept::renamed) << c.what;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"}) << c.what;
}

TEST(Replacement, AFileSystemThatCannotSetBitsGetsTheBytesInPlace) {
    const UnkeptCase cases[] = {
        {"no bits, a new file's bits", fchmodFails(ENOSYS), false, false, Kept::renamed},
        {"no bits, other bits", fchmodFails(ENOSYS), true, false, Kept::inPlace},
        {"bits not supported, other bits", fchmodFails(EOPNOTSUPP), true, false, Kept::inPlace},
        {"fchmod fails, a new file's bits", fchmodFails(EIO), false, false, Kept::old, EIO},
    };
    for (const auto& c : cases) {
        expectUnkept(c);
    }
}

TEST(Replacement, AFileSystemThatCannotSetOwnersGetsTheBytesInPlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can make a file of another user's to replace";
    }
    const UnkeptCase cases[] = {
        {"no owners", fchownFails(ENOSYS), false, true, Kept::inPlace},
        {"owners not supported", fchownFails(EOPNOTSUPP), true, true, Kept::inPlace},
        {"fchown fails", fchownFails(EIO), false, true, Kept::old, EIO},
    };
    for (const auto& c : cases) {
        expectUnkept(c);
    }
}

// A symbolic link stays a link; its target is what is replaced.
TEST(Replacement, ReplacesALinksTarget) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    dir.write("real/out.txt", "old\n");
    ASSERT_EQ(symlink("real/out.txt", dir.file("link.txt").c_str()), 0);
    EXPECT_EQ(replaceWhole(dir.file("link.txt"), "new\n", WriteMode::binary), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(dir.readBytes("real/out.txt"), "new\n");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

#endif

}  // namespace
}  // namespace tormil
