// File digests: xxHash's XXH3-128 in its canonical text.
#include "system/file_digest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/working_dir.h"

namespace tormil {
namespace {

// The known answers are those of xxHash's own command, xxhsum -H2.
TEST(FileDigest, BytesAndFilesGiveXxh3OfTheirBytesInCanonicalText) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", "99aa06d3014798d86001c324468d497f"},
        {"tormil", "77a021874112989c1eacae0147e0ac11"},
    };
    testing::WorkingDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(digestBytes(c.bytes).text(), c.text);
        EXPECT_EQ(parseDigest(c.text), digestBytes(c.bytes));
        // A file's bytes as they are on the disk, CR LF and all.
        dir.write("f.txt", c.bytes);
        int error = -1;
        const std::optional<Digest> file = digestFile("f.txt", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->text(), c.text);
        EXPECT_EQ(error, 0);
    }
    dir.write("crlf.txt", "a\r\n");
    int error = 0;
    EXPECT_NE(digestFile("crlf.txt", error), digestBytes("a\n"));
    EXPECT_FALSE(digestFile("missing.txt", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(digestFile(".", error));
    for (const char* bad : {"", "99aa06d3014798d86001c324468d497", "99AA06D3014798D86001C324468D497F",
                            "99aa06d3014798d86001c324468d497g"}) {
        EXPECT_FALSE(parseDigest(bad)) << bad;
    }
}

}  // namespace
}  // namespace tormil
