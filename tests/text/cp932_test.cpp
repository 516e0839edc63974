// CP932 to UTF-8, and the UTF-8 check that decides whether a name needs it.
#include "text/cp932.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/scratch_dir.h"
#include "text/texts.h"

namespace tormil {
namespace {

TEST(Cp932, ConvertsCharactersAndReplacesWhatIsNone) {
    const struct {
        std::string_view cp932;
        std::string_view utf8;
    } cases[] = {
        {"", ""},
        {"\x8a\x77\x8f\x4b.txt", "学習.txt"},
        {"\\~", "\\~"},                          // ASCII throughout, backslash and tilde too
        {"\xb1\xdf", "ｱﾟ"},                      // half-width katakana, one byte each
        {"\x82\xa0\x82\xa2", "あい"},
        {"\x87\x40\xfa\x40", "①ⅰ"},              // NEC and IBM extensions
        {"\xf0\x40", "\xee\x80\x80"},            // user-defined area: U+E000
        {"\x80\xa0\xfd", "\xc2\x80\xef\xa3\xb0\xef\xa3\xb1"},  // the code page's odd singles
        {"\x82", "\xef\xbf\xbd"},                // a first byte at the end
        {"\x82 x", "\xef\xbf\xbd x"},            // a first byte before a byte that ends no pair
        {"\x85\x41", "\xef\xbf\xbd" "A"},         // no such pair: the ASCII byte is kept
        {"\x84\xbf", "\xef\xbf\xbd" "ｿ"},         // no such pair: the second byte read anew
        {"\x81\x7f", "\xef\xbf\xbd\x7f"},        // 0x7F never ends a pair
        {"\x85\x86\xeb", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // rows without characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp932ToUtf8(c.cp932), c.utf8) << ::testing::PrintToString(std::string(c.cp932));
    }
}

// The program's own texts are stored both ways, each encoded from the same
// source text by Python; decoding the one must give the other.
TEST(Cp932, DecodesTheProgramsTexts) {
    for (const Text* text : {&texts::banner, &texts::menu, &texts::prompt, &texts::systemError,
                             &texts::trainingReportHead, &texts::shortFileNeeded,
                             &texts::statusFileLabel, &texts::learningRate2Name}) {
        EXPECT_EQ(cp932ToUtf8(text->cp932), text->utf8) << text->utf8;
    }
}

// Every byte and every pair, each followed by a line break (which no pair
// ends, so each is decoded on its own), then a long run of random bytes,
// against Python's own codec.
TEST(Cp932, AgreesWithPythonsCodecOnEveryPair) {
    std::string input;
    for (int a = 0; a < 256; ++a) {
        input += static_cast<char>(a);
        input += '\n';
        for (int b = 0; b < 256; ++b) {
            input += static_cast<char>(a);
            input += static_cast<char>(b);
            input += '\n';
        }
    }
    std::minstd_rand generator(932);
    for (int i = 0; i < 200000; ++i) {
        // Mostly bytes from 0x80 up, where the pairs are.
        const int r = static_cast<int>(generator() % 32768);
        input += static_cast<char>(r % 4 == 0 ? r % 128 : 128 + r % 128);
    }
    const std::string utf8 = cp932ToUtf8(input);
    ASSERT_TRUE(validUtf8(utf8));
#ifdef TORMIL_PYTHON
    testing::ScratchDir dir;
    dir.write("in.bin", input);
    const std::string command =
        std::string("\"") + TORMIL_PYTHON +
        "\" -c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], 'rb').read()"
        ".decode('cp932', errors='replace').encode('utf-8'))\" \"" +
        dir.file("in.bin") + "\" \"" + dir.file("out.bin") + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = dir.readBytes("out.bin");
    ASSERT_EQ(utf8.size(), expected.size());
    const auto [ours, theirs] = std::mismatch(utf8.begin(), utf8.end(), expected.begin());
    EXPECT_TRUE(ours == utf8.end()) << "first difference at UTF-8 byte " << (ours - utf8.begin());
#else
    GTEST_SKIP() << "no Python here to compare with";
#endif
}

TEST(Utf8, WellFormedSequencesOnly) {
    const struct {
        std::string_view bytes;
        bool valid;
        std::size_t firstLength;
    } cases[] = {
        {"", true, 0},
        {"abc", true, 1},
        {"\xc2\x80", true, 2},
        {"学習", true, 3},
        {"\xef\xbf\xbd", true, 3},          // U+FFFD
        {"\xf0\x9f\x98\x80", true, 4},      // U+1F600
        {"\xf4\x8f\xbf\xbf", true, 4},      // U+10FFFF, the last code point
        {"\x8a\x77\x8f\x4b", false, 0},     // CP932 学習
        {"\x80", false, 0},                 // a continuation byte alone
        {"\xc0\xaf", false, 0},             // '/' in two bytes
        {"\xe0\x80\xaf", false, 0},         // '/' in three bytes
        {"\xf0\x8f\xbf\xbf", false, 0},     // U+FFFF in four bytes
        {"\xed\xa0\x80", false, 0},         // a surrogate
        {"\xf4\x90\x80\x80", false, 0},     // above U+10FFFF
        {"\xe5\xad", false, 0},             // cut short
        {"a\xe5\xad", false, 1},            // cut short after a good character
        {"\xe5\xad\xa6\xff", false, 3},     // 0xFF is never UTF-8
        {"\xc3(", false, 0},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(validUtf8(c.bytes), c.valid) << shown;
        EXPECT_EQ(utf8SequenceLength(c.bytes), c.firstLength) << shown;
    }
}

}  // namespace
}  // namespace tormil
