// The spellings under which a name that a record shows may be stored.
#include "page/stored_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tormil {
namespace {

TEST(StoredNames, TheShownNameThenItsEscapesUndoneThenItsCp932Bytes) {
    const StoredNames stored;
    const struct {
        std::string shown;
        std::vector<std::string> names;
    } cases[] = {
        {"plain.txt", {"plain.txt"}},
        {"a\\x1Bb.txt", {"a\\x1Bb.txt", "a\x1b" "b.txt"}},
        {"a\\x7f\\x0a", {"a\\x7f\\x0a", "a\x7f\n"}},
        {"not\\xZZ\\x1", {"not\\xZZ\\x1"}},  // no escape there
        {"学習.txt", {"学習.txt", "\x8a\x77\x8f\x4b.txt"}},
        {"ｶﾅ\\x1B", {"ｶﾅ\\x1B", "ｶﾅ\x1b", "\xb6\xc5\x1b"}},  // half-width katakana, one byte each
        {"😀.txt", {"😀.txt"}},  // no CP932 code: only as shown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored.of(c.shown), c.names) << c.shown;
    }
}

TEST(StoredNames, NamesJoinTheirDirectoryUnlessAbsolute) {
    EXPECT_EQ(joinName("/work/run", "a.txt"), "/work/run/a.txt");
    EXPECT_EQ(joinName("/work/run/", "a.txt"), "/work/run/a.txt");
    EXPECT_EQ(joinName(".", "a.txt"), "a.txt");
    EXPECT_EQ(joinName("", "sub/a.txt"), "sub/a.txt");
    EXPECT_EQ(joinName("/work/run", "/abs/a.txt"), "/abs/a.txt");
}

}  // namespace
}  // namespace tormil
