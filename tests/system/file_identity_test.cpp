// Files told apart by what they are, not by how their names are spelt.
#include "system/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/working_dir.h"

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
#endif

}  // namespace
}  // namespace tormil
