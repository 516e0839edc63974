// Lines and columns of a byte, for messages that point at a token: counted
// in the bytes the reader takes, so that a token's offset and the position
// found for it agree, CR LF files included, on every platform.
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

TEST(TextPosition, LineAndColumnOfAByte) {
    const struct {
        const char* bytes;
        std::size_t offset;
        std::int64_t line, column;
    } cases[] = {
        {"abc", 0, 1, 1},
        {"abc", 2, 1, 3},
        {"abc", 3, 1, 4},  // just past the end
        {"a\nb", 2, 2, 1},
        {"a\n\n\nb", 4, 4, 1},
        {"\t\tx", 2, 1, 3},          // a tab is one byte
        {"a\r\nb", 3, 2, 1},         // the CR is the first line's
        {"\x93\xfc\x97\xcd x", 5, 1, 6},  // a CP932 character is two bytes
        {"ab", 99, 1, 3},            // an offset past the end stops there
    };
    for (const auto& c : cases) {
        const TextPosition p = textPosition(c.bytes, c.offset);
        EXPECT_EQ(p.line, c.line) << c.bytes << " at " << c.offset;
        EXPECT_EQ(p.column, c.column) << c.bytes << " at " << c.offset;
    }
}

// The offset a reader gives for a token leads back to the token's line and
// column in the file, across many blocks of reading and whichever line end
// the file has.
TEST(TextPosition, FoundFromAReadersOffset) {
    testing::ScratchDir dir;
    for (const std::string end : {"\n", "\r\n"}) {
        std::string text;
        for (int line = 1; line < 30000; ++line) {
            text += "0.25 0.5" + end;
        }
        text += "1 2 3 NA 5" + end;
        dir.write("data.txt", text);
        TextReader reader = TextReader::openFile(dir.file("data.txt"));
        double value = 0.0;
        while (reader.readReal(value)) {
        }
        const TextReader::Token token = reader.lastToken();
        ASSERT_TRUE(token.started);
        EXPECT_EQ(token.head, "NA");
        const TextPosition p = findTextPosition(dir.file("data.txt"), token.offset);
        EXPECT_EQ(p.line, 30000) << end.size();
        EXPECT_EQ(p.column, 7) << end.size();
    }
}

TEST(TextPosition, NotKnownWhereTheFileCannotBeReadAgain) {
    testing::ScratchDir dir;
    dir.write("short.txt", "1 2 3");
    EXPECT_FALSE(findTextPosition(dir.file("short.txt"), 6).known());  // changed since
    EXPECT_TRUE(findTextPosition(dir.file("short.txt"), 5).known());
    EXPECT_FALSE(findTextPosition(dir.file("absent.txt"), 0).known());
    EXPECT_FALSE(findTextPosition(dir.file("short.txt"), -1).known());
#ifndef _WIN32
    // A pipe gives other bytes when opened again (and they would be taken
    // from its reader): it is not read.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(findTextPosition(dir.file("fifo"), 0).known());
#endif
}

}  // namespace
}  // namespace tormil
