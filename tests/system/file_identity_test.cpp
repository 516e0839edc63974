// Files told apart by what they are, not by how their names are spelt.
#include "system/file_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "system/directory_identity.h"
#include "tests/support/working_dir.h"
#ifndef _WIN32
#include "tests/support/fat_mount.h"
#endif

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

using testing::WorkingDir;

TEST(FileIdentity, SpellingsOfOneFileAreTheSameFile) {
    WorkingDir dir;
    dir.write("a.txt", "1");
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string absolute = (dir.path() / "a.txt").string();
    const struct {
        const char* what;
        std::string one;
        std::string other;
        bool same;
    } cases[] = {
        {"the name twice", "a.txt", "a.txt", true},
        {"./ before it", "a.txt", "./a.txt", true},
        {"an absolute path", "a.txt", absolute, true},
        {"through a directory and back", "a.txt", "sub/../a.txt", true},
        {"a file to be created, ./ before it", "new.txt", "./new.txt", true},
        {"a file to be created, through a directory and back", "new.txt", "sub/../new.txt", true},
        {"two files", "a.txt", "b.txt", false},
        {"a file and one to be created", "a.txt", "new.txt", false},
        {"one name in two directories", "new.txt", "sub/new.txt", false},
    };
    for (const auto& c : cases) {
        const FileIdentity one = identifyFile(c.one);
        const FileIdentity other = identifyFile(c.other);
        EXPECT_TRUE(one.known()) << c.what;
        EXPECT_EQ(one.sameFile(other), c.same) << c.what;
        EXPECT_EQ(other.sameFile(one), c.same) << c.what;
    }
}

#ifndef _WIN32
TEST(FileIdentity, LinksReachTheFileTheyNameAndWhatCannotBeKnownIsUnknown) {
    WorkingDir dir;
    dir.write("a.txt", "1");
    ASSERT_EQ(link("a.txt", "hard.txt"), 0);
    ASSERT_EQ(symlink("a.txt", "soft.txt"), 0);
    ASSERT_EQ(symlink("nowhere.txt", "dangling.txt"), 0);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_TRUE(identifyFile("a.txt").sameFile(identifyFile("hard.txt")));
    EXPECT_TRUE(identifyFile("a.txt").sameFile(identifyFile("soft.txt")));
    EXPECT_TRUE(identifyFile("a.txt").regular);
    EXPECT_TRUE(identifyFile("fifo").known());
    EXPECT_FALSE(identifyFile("fifo").regular);
    EXPECT_FALSE(identifyFile("/dev/null").regular);
    for (const std::string& name :
         {std::string("dangling.txt"), std::string("missing-dir/x.txt"), std::string(""),
          std::string("a.txt\0b", 7), std::string("a.txt/x")}) {
        const FileIdentity unknown = identifyFile(name);
        EXPECT_FALSE(unknown.known()) << name;
        EXPECT_FALSE(unknown.sameFile(unknown)) << name;
    }
}

// A file replaced by a rename gets a new file number; the entry it is under
// stays, and so does its identity as an entry.
TEST(FileIdentity, AFileReplacedByARenameIsTheSameEntry) {
    WorkingDir dir;
    dir.write("a.txt", "1");
    const FileIdentity before = identifyFile("a.txt");
    dir.write("a.tmp", "2");
    ASSERT_EQ(rename("a.tmp", "a.txt"), 0);
    const FileIdentity after = identifyFile("./a.txt");
    EXPECT_NE(before.file, after.file);
    EXPECT_TRUE(before.sameFile(after));
}

// On a FAT file system two spellings that differ in letter case are one
// file, before either exists and after; a name that differs otherwise is
// not. fusefat gives each spelling of an existing file a file number of its
// own, so only the entry tells them apart.
TEST(FileIdentity, OnAFatMountNamesThatDifferInCaseAreOneFile) {
    testing::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << "no FAT mount here: " << fat.whyNot();
    }
    const std::string root = fat.path().string();
    EXPECT_TRUE(identifyDirectory(root).foldsCase);
    WorkingDir elsewhere;
    EXPECT_FALSE(identifyDirectory(".").foldsCase);
    const FileIdentity upper = identifyFile(root + "/R.txt");
    const FileIdentity lower = identifyFile(root + "/r.txt");
    EXPECT_EQ(upper.kind, FileIdentity::Kind::toBeCreated);
    EXPECT_TRUE(upper.sameFile(lower));
    EXPECT_FALSE(upper.sameFile(identifyFile(root + "/s.txt")));
    std::FILE* file = std::fopen((root + "/R.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const FileIdentity existing = identifyFile(root + "/r.TXT");
    EXPECT_EQ(existing.kind, FileIdentity::Kind::existing);
    EXPECT_TRUE(existing.sameFile(identifyFile(root + "/R.txt")));
    EXPECT_TRUE(existing.sameFile(lower));
    // Elsewhere the case tells two files apart.
    EXPECT_FALSE(identifyFile("R.txt").sameFile(identifyFile("r.txt")));
}
#endif

TEST(FileIdentity, ALeafIsComparedAsItsDirectoryComparesNames) {
    EXPECT_EQ(comparedLeaf("Report.TXT", false), "Report.TXT");
#ifndef _WIN32
    EXPECT_EQ(comparedLeaf("Report.TXT", true), "report.txt");
    // Every byte A to Z folds, a CP932 second byte among them, as a FAT
    // mount's single-byte character set folds it; bytes beyond ASCII stay.
    EXPECT_EQ(comparedLeaf("\x83\x41Z", true), "\x83\x61z");
#endif
}

}  // namespace
}  // namespace tormil
