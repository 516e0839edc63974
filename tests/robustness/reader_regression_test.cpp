// Reader cases that once went wrong, kept so that they stay right.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/scratch_dir.h"
#include "text/text_reader.h"

namespace tormil {
namespace {

// A file is read in blocks of 64 KiB. An integer token without a digit is put
// back; when taking its characters made the reader fetch the next block, the
// put-back used a position from before the buffer moved, and later reads
// started at the wrong byte, or beyond the buffer's end.
TEST(ReaderRegression, FailedIntegerPutBackAcrossABlockBoundary) {
    constexpr std::size_t kBlock = 1 << 16;
    for (const std::string token : {"-", "+0x", "0X", "-0x"}) {
        for (std::size_t before = kBlock - token.size(); before <= kBlock; ++before) {
            const std::string bytes = std::string(before, ' ') + token + "q rest\nnext line\n";
            testing::ScratchDir dir;
            dir.write("t.txt", bytes);
            TextReader reader = TextReader::openFile(dir.file("t.txt"));
            std::int32_t v = 7;
            EXPECT_TRUE(reader.readInt(v));
            EXPECT_EQ(v, 0);
            EXPECT_TRUE(reader.failedFlag());
            // The token is back: the line starts with it.
            EXPECT_EQ(reader.readChar(), static_cast<unsigned char>(token[0]))
                << token << " after " << before << " blanks";
            reader.discardLine();
            EXPECT_TRUE(reader.good());
            std::string name;
            EXPECT_TRUE(reader.readName(name));
            EXPECT_EQ(name, "next") << token << " after " << before << " blanks";
        }
    }
}

}  // namespace
}  // namespace tormil
