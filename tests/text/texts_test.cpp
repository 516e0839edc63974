#include "text/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text_writer.h"

namespace tormil {
namespace {

// Characters whose CP932 codes differ from plain Shift_JIS or are easy to get
// wrong: the circled digits, the full-width hyphen-minus, the wave-free
// full-width forms used in the banner.
TEST(Texts, CodePage932Bytes) {
    EXPECT_NE(texts::menu.cp932.find("\x87\x40"), std::string_view::npos);  // ①
    EXPECT_NE(texts::menu.cp932.find("\x87\x41"), std::string_view::npos);  // ②
    EXPECT_EQ(texts::trainingReportHead.cp932.substr(0, 3), "\n\x81\x7c");  // －
    EXPECT_EQ(texts::systemError.cp932,
              "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5b\x81\x46");
    EXPECT_EQ(texts::prompt.cp932,
              "\x91\x49\x91\xf0\x81\x69"
              "1or2\x81\x6a\x81\xa8\x81\x40");
}

TEST(Texts, UTF8Forms) {
    EXPECT_EQ(texts::prompt.utf8, "選択（1or2）→　");
    EXPECT_EQ(texts::evaluationJobNotOpened.utf8, " が開けませんでした。\n");
}

TEST(Texts, WriterChoosesTheFormByEncoding) {
    TextWriter cp932 = TextWriter::memory(Encoding::cp932);
    TextWriter utf8 = TextWriter::memory(Encoding::utf8);
    for (TextWriter* w : {&cp932, &utf8}) {
        w->writeText(texts::temperatureLabel);
        w->writeText("\x96\xbc");  // bytes of a name pass unchanged
    }
    EXPECT_EQ(cp932.contents(), std::string(texts::temperatureLabel.cp932) + "\x96\xbc");
    EXPECT_EQ(utf8.contents(), "\t温度：\x96\xbc");
}

// What a writer keeps from a mark on is what it wrote since, as written (in
// its encoding), also where the writes themselves failed, so that a message
// that could not be shown can be shown elsewhere.
TEST(Texts, WriterKeepsWhatItWroteFromAMark) {
    TextWriter utf8 = TextWriter::memory(Encoding::utf8);
    utf8.writeText(texts::systemError);
    EXPECT_EQ(utf8.kept(), "");  // nothing before the first mark
    utf8.keepFromHere();
    utf8.writeText(texts::temperatureLabel);
    utf8.writeName("a\x1b");
    utf8.writeInt(7);
    EXPECT_EQ(utf8.kept(), "\t温度：a\\x1B" "7");
    utf8.keepFromHere();
    EXPECT_EQ(utf8.kept(), "");
    utf8.writeText("x");
    EXPECT_EQ(utf8.kept(), "x");
#ifndef _WIN32
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        TextWriter console = TextWriter::console(full, Encoding::cp932);
        console.keepFromHere();
        console.writeText(texts::systemError);
        console.endLine();
        console.writeText("after");
        EXPECT_TRUE(console.failed());
        EXPECT_EQ(console.kept(), std::string(texts::systemError.cp932) + "\nafter");
    }
    std::fclose(full);
#endif
}

}  // namespace
}  // namespace tormil
