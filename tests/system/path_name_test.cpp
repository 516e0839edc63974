// A name cut into the directory it lies in and its last component, as the
// system would look it up.
#include "system/path_name.h"

#include <gtest/gtest.h>

#include <string>

namespace tormil {
namespace {

TEST(PathName, CutsBeforeTheLastComponent) {
    const struct {
        std::string name;
        std::string directory;
        std::string leaf;
    } cases[] = {
        {"a.txt", ".", "a.txt"},
        {"sub/a.txt", "sub", "a.txt"},
        {"a/b/c", "a/b", "c"},
        {"/a.txt", "/", "a.txt"},
        {"sub/", "sub", ""},
        {"./a.txt", ".", "a.txt"},
        {"sub/../a.txt", "sub/..", "a.txt"},
        {"", ".", ""},
#ifdef _WIN32
        {"sub\\a.txt", "sub", "a.txt"},
        {"c:a.txt", "c:.", "a.txt"},
        {"c:\\a.txt", "c:\\", "a.txt"},
        {"c:/a.txt", "c:/", "a.txt"},
#else
        // Only the slash separates on POSIX systems.
        {"sub\\a.txt", ".", "sub\\a.txt"},
#endif
    };
    for (const auto& c : cases) {
        const PathName path = splitPathName(c.name);
        EXPECT_EQ(path.directory, c.directory) << c.name;
        EXPECT_EQ(path.leaf, c.leaf) << c.name;
    }
}

}  // namespace
}  // namespace tormil
