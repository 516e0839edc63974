// The stable keys of a batch's files: one number per entry, whatever the
// spelling and whatever happens to the file.
#include "system/file_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/working_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tormil {
namespace {

using testing::WorkingDir;

TEST(FileKeys, SpellingsOfOneEntryHaveOneNumberBeforeAndAfterTheFileIsReplaced) {
    WorkingDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("a.txt", "1");
    FileKeys keys;
    const std::uint32_t a = keys.number("a.txt");
    const std::uint32_t missing = keys.number("new.txt");
    // Replaced by a rename, and created, in between.
    dir.write("a.tmp", "2");
    std::filesystem::rename("a.tmp", "a.txt");
    dir.write("new.txt", "3");
    const struct {
        const char* name;
        std::uint32_t number;
    } cases[] = {
        {"./a.txt", a},
        {"sub/../a.txt", a},
        {"new.txt", missing},
        {"./sub/../new.txt", missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys.number(c.name), c.number) << c.name;
    }
    EXPECT_EQ(keys.number((dir.path() / "a.txt").string()), a);
    EXPECT_NE(keys.number("sub/a.txt"), a);
#ifdef _WIN32
    EXPECT_EQ(keys.number("A.txt"), a);  // Windows compares names without case
#else
    EXPECT_NE(keys.number("A.txt"), a);  // a directory that tells case apart
#endif
    // One directory, however spelt (".", "sub/..", its absolute name), and "sub".
    EXPECT_EQ(keys.directoryCount(), 2u);
    EXPECT_EQ(keys.nameOf(a), "a.txt");
    // The leaf as the directory compares names (upper case on Windows).
    EXPECT_EQ(keys.leafOf(a), comparedLeaf("a.txt", keys.directory(keys.directoryOf(a)).identity.foldsCase));
}

#ifndef _WIN32
TEST(FileKeys, ExaminingFollowsSymbolicLinksAndFindsHardLinks) {
    WorkingDir dir;
    std::filesystem::create_directory(dir.path() / "data");
    dir.write("data/t.txt", "1");
    dir.write("w.txt", "2");
    ASSERT_EQ(symlink("data/t.txt", "soft.txt"), 0);
    ASSERT_EQ(symlink("../w.txt", "data/up.txt"), 0);
    ASSERT_EQ(link("w.txt", "hard.txt"), 0);
    FileKeys keys;
    const std::uint32_t soft = keys.number("soft.txt");
    const std::uint32_t up = keys.number("data/up.txt");
    const std::uint32_t w = keys.number("w.txt");
    const std::uint32_t hard = keys.number("hard.txt");
    keys.examine();
    EXPECT_EQ(keys.file(soft), keys.number("data/t.txt"));
    EXPECT_EQ(keys.file(up), keys.file(w));
    EXPECT_EQ(keys.file(w), w);
    ASSERT_EQ(keys.hardLinks().size(), 1u);
    const FileKeys::HardLink link = keys.hardLinks()[0];
    EXPECT_EQ(std::min(link.first, link.other), std::min(w, hard));
    EXPECT_EQ(std::max(link.first, link.other), std::max(w, hard));
    // The one-entry form, for a shard that keys a few files.
    FileKeys few;
    const std::uint32_t one = few.number("soft.txt");
    few.followLink(one);
    EXPECT_EQ(few.leafOf(few.file(one)), "t.txt");
}
#endif

}  // namespace
}  // namespace tormil
