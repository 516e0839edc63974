// The token that holds a byte, found again for a message that points at it:
// its line and column, counted in the bytes the reader takes, so that a
// reader's offset and the place found for it agree, CR LF files included,
// on every platform; and the token whole as it stands between white space.
#include "text/text_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/scratch_dir.h"
#include "text/text_reader.h"

namespace tormil {
namespace {

TEST(TextPosition, TheTokenThatHoldsAByte) {
    const struct {
        std::string bytes;
        std::size_t offset;
        std::int64_t line, column;
        std::string head;
        bool longer;
    } cases[] = {
        {"abc", 0, 1, 1, "abc", false},
        {"abc", 2, 1, 1, "abc", false},  // from inside it, the whole token
        {"x abc def", 3, 1, 3, "abc", false},
        {"a\nb", 2, 2, 1, "b", false},
        {"a\n\n\n  b", 6, 4, 3, "b", false},
        {"\t\t-1.#IND\t2", 5, 1, 3, "-1.#IND", false},  // a tab is one byte
        {"1 2\r\n0.1,0.2", 8, 2, 1, "0.1,0.2", false},  // the CR is the first line's
        {"\x93\xfc\x97\xcd NA", 5, 1, 6, "NA", false},   // a CP932 character is two bytes
        {"0123456789", 9, 1, 1, "01234567", true},       // cut at the head asked for
        {"01234567 x", 3, 1, 1, "01234567", false},
        {"ab\x1a" "cd", 1, 1, 1, "ab", false},  // 0x1A ends the input
    };
    for (const auto& c : cases) {
        const FoundToken found = tokenAt(c.bytes, c.offset, 8);
        EXPECT_EQ(found.position.line, c.line) << c.bytes << " at " << c.offset;
        EXPECT_EQ(found.position.column, c.column) << c.bytes << " at " << c.offset;
        EXPECT_EQ(found.head, c.head) << c.bytes << " at " << c.offset;
        EXPECT_EQ(found.longer, c.longer) << c.bytes << " at " << c.offset;
    }
    EXPECT_FALSE(tokenAt("ab", 2, 8).position.known());
    EXPECT_FALSE(tokenAt("ab\x1a" "cd", 3, 8).position.known());
}

// The offset a reader gives for the token it stopped at leads back to that
// token's line and column in the file, across many blocks of reading and
// whichever line end the file has.
TEST(TextPosition, FoundFromAReadersOffset) {
    testing::ScratchDir dir;
    for (const std::string end : {"\n", "\r\n"}) {
        std::string text;
        for (int line = 1; line < 30000; ++line) {
            text += "0.25 0.5" + end;
        }
        text += "1 2 3 2.5e+x 5" + end;
        dir.write("data.txt", text);
        TextReader reader = TextReader::openFile(dir.file("data.txt"));
        double value = 0.0;
        while (reader.good()) {
            reader.readReal(value);
        }
        // The reader takes "2.5e" and fails at "+x".
        const TextReader::Token token = reader.lastToken();
        ASSERT_TRUE(token.started);
        EXPECT_EQ(token.head, "+x");
        const FoundToken found = findToken(dir.file("data.txt"), token.offset, 32);
        EXPECT_EQ(found.position.line, 30000) << end.size();
        EXPECT_EQ(found.position.column, 7) << end.size();
        EXPECT_EQ(found.head, "2.5e+x") << end.size();
    }
}

TEST(TextPosition, NotKnownWhereTheFileCannotBeReadAgain) {
    testing::ScratchDir dir;
    dir.write("short.txt", "1 2 3");
    EXPECT_FALSE(findToken(dir.file("short.txt"), 5, 32).position.known());  // changed since
    EXPECT_TRUE(findToken(dir.file("short.txt"), 4, 32).position.known());
    EXPECT_FALSE(findToken(dir.file("absent.txt"), 0, 32).position.known());
    EXPECT_FALSE(findToken(dir.file("short.txt"), -1, 32).position.known());
#ifndef _WIN32
    // A pipe gives other bytes when opened again (and they would be taken
    // from its reader): it is not read.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(findToken(dir.file("fifo"), 0, 32).position.known());
#endif
}

}  // namespace
}  // namespace tormil
