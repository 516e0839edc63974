// Text files as the platform keeps them: the line end that text mode stores,
// and CP932 file names handed to the file system as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/working_dir.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tormil {
namespace {

#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

TEST(TextFiles, WriterStoresThePlatformLineEnd) {
    testing::ScratchDir dir;
    {
        TextWriter writer = TextWriter::createFile(dir.file("out.txt"));
        writer.writeText("a\tb");
        writer.endLine();
        writer.writeText("\n\nc\n");
        writer.writeReal(0.5);
        ASSERT_TRUE(writer.close());
    }
    EXPECT_EQ(dir.readBytes("out.txt"),
              "a\tb" + kLineEnd + kLineEnd + kLineEnd + "c" + kLineEnd + "0.5");
}

// Whatever the platform wrote, and the other platform's line ends too, read
// back as the same tokens; 0x1A still ends a file after a CR LF.
TEST(TextFiles, ReaderTakesEitherLineEnd) {
    testing::ScratchDir dir;
    {
        TextWriter writer = TextWriter::createFile(dir.file("written.txt"));
        writer.writeText("n1.txt");
        writer.endLine();
        writer.writeReal(-2.5);
        writer.writeText("\t");
        writer.writeInt(7);
        writer.endLine();
        ASSERT_TRUE(writer.close());
    }
    dir.write("crlf.txt", "n1.txt\r\n-2.5\t7\r\n");
    dir.write("lf.txt", "n1.txt\n-2.5\t7\n");
    dir.write("cut.txt", "n1.txt\r\n-2.5\t7\r\n\0329\r\n");
    for (const char* file : {"written.txt", "crlf.txt", "lf.txt", "cut.txt"}) {
        TextReader reader = TextReader::openFile(dir.file(file));
        std::string name;
        double real = 0;
        std::int32_t integer = 0;
        EXPECT_TRUE(reader.readName(name)) << file;
        EXPECT_TRUE(reader.readReal(real)) << file;
        EXPECT_TRUE(reader.readInt(integer)) << file;
        EXPECT_EQ(name, "n1.txt") << file;
        EXPECT_EQ(real, -2.5) << file;
        EXPECT_EQ(integer, 7) << file;
        EXPECT_TRUE(reader.good()) << file;
        EXPECT_FALSE(reader.readInt(integer)) << file;
        EXPECT_TRUE(reader.endFlag()) << file;
    }
}

// CP932 names, each with a trap: a character outside plain Shift_JIS (the
// circled one), one that Shift_JIS tables map elsewhere (the full-width minus),
// and second bytes 0x5C, the backslash, which must not split the name.
struct CodePageName {
    const char* what;
    std::string cp932;
    const wchar_t* unicode;
};

const CodePageName kNames[] = {
    {"circled digit", "\223\374\227\315\207\100.txt", L"\u5165\u529b\u2460.txt"},
    {"full-width minus", "\214\213\215\207\201\174.txt", L"\u7d50\u5408\uff0d.txt"},
    {"second bytes 0x5C", "\203\134\225\134.txt", L"\u30bd\u8868.txt"},
};

std::filesystem::path fileOf(const CodePageName& name) {
    return testing::systemName(name.cp932, name.unicode);
}

TEST(TextFiles, CodePage932NamesOpenTheFileOfThatName) {
#ifdef _WIN32
    if (GetACP() != 932) {
        GTEST_SKIP() << "needs a system whose ANSI code page is 932 (it is " << GetACP() << ")";
    }
#endif
    testing::WorkingDir dir;
    for (const CodePageName& name : kNames) {
        {
            std::ofstream file(fileOf(name), std::ios::binary);
            file << "42 ";
        }
        {
            TextReader reader = TextReader::openFile(name.cp932);
            std::int32_t value = 0;
            EXPECT_TRUE(reader.opened()) << name.what;
            EXPECT_TRUE(reader.readInt(value)) << name.what;
            EXPECT_EQ(value, 42) << name.what;
        }
        std::filesystem::remove(fileOf(name));

        {
            TextWriter writer = TextWriter::createFile(name.cp932);
            writer.writeInt(43);
            EXPECT_TRUE(writer.close()) << name.what;
        }
        std::ifstream written(fileOf(name), std::ios::binary);
        std::string contents;
        written >> contents;
        EXPECT_EQ(contents, "43") << name.what;
    }
    // Nothing else came into being, such as a file cut at a 0x5C.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(std::size(kNames)));
}

}  // namespace
}  // namespace tormil
