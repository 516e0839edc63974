/*
 * Checks a reader that takes integers, reals, names and single bytes from memory, a file or a
 * console stream. Tables of reads state the value, the store result and the end and failed flags
 * after each step, and runStep turns one table letter into one call, so the same rows can drive
 * readers over different sources. A second, plain implementation of the real-number rules judges
 * tens of thousands of generated tokens. Long generated inputs are read from several sources in
 * step, with the memory reader as the reference. The last tests cover what lastToken reports and
 * how discardLine makes a failed reader usable again.
 */
#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <string>
#include <initializer_list>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

// Destinations start at these values, so "unchanged" is visible.
constexpr std::int32_t kIntSentinel = 777;
// Shown as text this is "777", the same as the integer sentinel, so a table row writes "777" for
// an untouched destination of either kind.
constexpr double kRealSentinel = 777.0;
const std::string kNameSentinel = "old";

// Without a precision, std::to_chars gives the shortest text that reads back as the same double,
// so equal texts mean equal values, and -0 shows as "-0", apart from "0". The longest such text is
// well under 64 characters, so the error code needs no look.
std::string show(double v) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// One read and what it must leave: the destination's value shown as text,
// whether it stored, and the flags.
struct Step {
    char kind;  // 'i' readInt, 'r' readReal, 'n' readName, 'c' readChar
    std::string value;
    // Independent of failed: an integer read of "-" stores 0 and fails, while a read of white
    // space alone stores nothing and fails.
    bool stored;
    // For a 'c' step neither this nor failed is compared, so the values in those rows have no
    // effect.
    bool end;
    bool failed;
};

// The steps run in order on one reader, so a flag raised by one step is still in force for the
// next unless something clears it.
struct ReadCase {
    const char* what;
    std::string input;
    std::vector<Step> steps;
};

// Does one read into a fresh sentinel and returns the destination as text, so the result never
// depends on what an earlier read stored. A read that stores nothing returns the sentinel's text.
std::string runStep(TextReader& reader, char kind, bool& stored) {
    switch (kind) {
        case 'i': {
            std::int32_t v = kIntSentinel;
            stored = reader.readInt(v);
            return std::to_string(v);
        }
        case 'r': {
            double v = kRealSentinel;
            stored = reader.readReal(v);
            return show(v);
        }
        case 'n': {
            std::string v = kNameSentinel;
            stored = reader.readName(v);
            return v;
        }
        default: {
            // readChar has no store result, so this is fixed at true and 'c' rows must say true. A
            // negative return becomes the text "EOF", which a single byte cannot be mistaken for.
            stored = true;
            const int c = reader.readChar();
            return c < 0 ? "EOF" : std::string(1, static_cast<char>(c));
        }
    }
}

// Runs the steps without stopping at a mismatch: the EXPECT checks let later steps run too, and
// the trace names the case and the read, counted from 1.
void check(TextReader& reader, const ReadCase& c) {
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        bool stored = false;
        const std::string value = runStep(reader, step.kind, stored);
        SCOPED_TRACE(std::string(c.what) + ", read " + std::to_string(i + 1));
        EXPECT_EQ(value, step.value);
        EXPECT_EQ(stored, step.stored);
        if (step.kind != 'c') {
            EXPECT_EQ(reader.endFlag(), step.end);
            EXPECT_EQ(reader.failedFlag(), step.failed);
        }
    }
}

// The table is built on the first call and then shared by the memory, file and console tests, so a
// row added here must hold for all three sources.
const std::vector<ReadCase>& cases() {
    // Example: in "08" the leading 0 makes the integer octal, 8 is no octal digit, so the first
    // read stores 0 with no flag set and the second takes 8 and meets the end. Failed reads differ
    // by kind: on "abc" an integer read stores 0, a real read leaves its destination alone. Range
    // errors do not fail: integers clamp to the int32 limits, and reals give an infinity or 0. A
    // real of 27 characters is accepted, while one of 28 stores its value and fails.
    static const std::vector<ReadCase> table = {
        // Integers: bases, signs, clamping, what stays unread.
        {"octal 08", "08", {{'i', "0", true, false, false}, {'i', "8", true, true, false}}},
        {"hex 0x1A", "0x1A", {{'i', "26", true, true, false}}},
        {"negative octal", "-010 ", {{'i', "-8", true, false, false}}},
        {"plus sign", "+5 +-5", {{'i', "5", true, false, false}, {'i', "0", true, false, true}}},
        {"lone zero", "0", {{'i', "0", true, true, false}}},
        {"12abc then real",
         "12abc",
         {{'i', "12", true, false, false}, {'r', "777", false, false, true}}},
        {"abc then int",
         "abc 5",
         {{'i', "0", true, false, true}, {'i', "777", false, false, true}}},
        {"eleven nines",
         "99999999999 1",
         {{'i', "2147483647", true, false, false}, {'i', "1", true, true, false}}},
        {"negative clamp", "-99999999999", {{'i', "-2147483648", true, true, false}}},
        {"int32 minimum", "-2147483648", {{'i', "-2147483648", true, true, false}}},
        {"hex clamp", "0xFFFFFFFF", {{'i', "2147483647", true, true, false}}},
        {"long digit run taken whole",
         "123456789012345678901 7",
         {{'i', "2147483647", true, false, false}, {'i', "7", true, true, false}}},
        {"0x without digit puts back",
         "0x 5",
         {{'i', "0", true, false, true}, {'c', "0", true, false, false}}},
        {"0x at the end puts back",
         "0x",
         {{'i', "0", true, false, true}, {'c', "0", true, false, false}}},
        {"sign at the end", "-", {{'i', "0", true, false, true}}},
        {"only white space", " \t\r\n\v\f ", {{'i', "777", false, true, true}}},
        {"CR and CR LF are white space",
         "1\r2\r\n3",
         {{'i', "1", true, false, false},
          {'i', "2", true, false, false},
          {'i', "3", true, true, false}}},
        {"0x1A ends the input",
         "1 2\x1a 3",
         {{'i', "1", true, false, false},
          {'i', "2", true, true, false},
          {'i', "777", false, true, true}}},

        // Reals.
        {"signed fraction with exponent", "-.5e+2", {{'r', "-50", true, true, false}}},
        {"abc", "abc", {{'r', "777", false, false, true}}},
        {"lone minus", "- ", {{'r', "0", true, false, true}}},
        {"lone point", ". ", {{'r', "0", true, false, true}}},
        {"exponent without mantissa", "e5 ", {{'r', "0", true, false, true}}},
        {"lone exponent mark", "e ", {{'r', "777", false, false, true}}},
        {"exponent mark given back",
         "1e x",
         {{'r', "1", true, false, false}, {'n', "e", true, false, false}}},
        {"exponent mark then a real",
         "1e 5",
         {{'r', "1", true, false, false}, {'r', "777", false, false, true}}},
        {"last sign given back at the end",
         "1e+",
         {{'r', "1", true, false, false}, {'n', "+", true, true, false}}},
        {"several signs after the mark",
         "1e+-5 2",
         {{'r', "1", true, false, false}, {'r', "2", true, true, false}}},
        {"last token without line break",
         "5",
         {{'r', "5", true, true, false}, {'i', "777", false, true, true}}},
        {"-1.#IND reads as -1",
         "-1.#IND 0.5",
         {{'r', "-1", true, false, false},
          {'r', "777", false, false, true},
          {'r', "777", false, false, true}}},
        {"1.#INF reads as 1", "1.#INF", {{'r', "1", true, false, false}}},
        {"27 characters",
         "123456789012345678901234567 1",
         {{'r', "1.2345678901234568e+26", true, false, false}}},
        {"28 characters",
         "1234567890123456789012345678 1",
         {{'r', "1.2345678901234569e+27", true, false, true}}},
        {"29 characters stop at 28",
         "12345678901234567890123456789",
         {{'r', "1.2345678901234569e+27", true, false, true}, {'c', "9", true, false, false}}},
        {"overflow",
         "1e400 -1e400",
         {{'r', "inf", true, false, false}, {'r', "-inf", true, true, false}}},
        {"underflow",
         "1e-400 0.000001e-320",
         {{'r', "0", true, false, false}, {'r', "0", true, true, false}}},
        {"subnormal", "4.9406564584124654e-324", {{'r', "5e-324", true, true, false}}},
        {"second point ends the token",
         "1.5.5",
         {{'r', "1.5", true, false, false}, {'r', "0.5", true, true, false}}},
        {"plus and bare forms",
         "+.5 5. .5e1",
         {{'r', "0.5", true, false, false},
          {'r', "5", true, false, false},
          {'r', "5", true, true, false}}},
        {"hex is not a real",
         "0x1p3",
         {{'r', "0", true, false, false}, {'n', "x1p3", true, true, false}}},
        {"inf is not a real", "inf", {{'r', "777", false, false, true}}},
        // No text reads as a NaN, which the number writer relies on.
        {"nan is not a real", "nan", {{'r', "777", false, false, true}}},
        {"-nan is a lone sign", "-nan", {{'r', "0", true, false, true}}},
        {"1.#QNAN reads as 1",
         "1.#QNAN",
         {{'r', "1", true, false, false}, {'n', "#QNAN", true, true, false}}},
        {"correct rounding",
         "0.1 9007199254740993",
         {{'r', "0.1", true, false, false}, {'r', "9007199254740992", true, true, false}}},

        // Names.
        {"CP932 name read whole",
         "\x96\xbc\x91\x4f\x5c.txt next",
         {{'n', "\x96\xbc\x91\x4f\x5c.txt", true, false, false}, {'n', "next", true, true, false}}},
        {"bytes from 0x80 are not white space",
         "ab\x85\xa0"
         "cd",
         {{'n',
           "ab\x85\xa0"
           "cd",
           true, true, false}}},
        {"long name kept whole",
         std::string(300, 'n') + " x",
         {{'n', std::string(300, 'n'), true, false, false}}},
        {"name after failure",
         "abc name",
         {{'i', "0", true, false, true}, {'n', "old", false, false, true}}},
    };
    return table;
}

TEST(TextReader, TableOfReadsFromMemory) {
    for (const ReadCase& c : cases()) {
        TextReader reader = TextReader::fromBytes(c.input);
        check(reader, c);
    }
}

// Each case overwrites the same input.txt; the reader of the case before has gone out of scope by
// then.
TEST(TextReader, TableOfReadsFromFiles) {
    testing::ScratchDir dir;
    for (const ReadCase& c : cases()) {
        dir.write("input.txt", c.input);
        TextReader reader = TextReader::openFile(dir.file("input.txt"));
        ASSERT_TRUE(reader.opened());
        check(reader, c);
    }
}

// A console reader takes a line at a time, so every token at the end of a
// line is read across a refill.
TEST(TextReader, TableOfReadsFromAConsole) {
    for (const ReadCase& c : cases()) {
        // std::tmpfile opens its stream in binary update mode, so the CR, LF and 0x1A bytes of the
        // cases are kept as written.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), stream);
        // Goes back to the first byte, and is also the positioning call that the C library
        // requires between writing to a stream and reading from it.
        std::rewind(stream);
        TextReader reader = TextReader::console(stream, nullptr);
        check(reader, c);
        // The test owns the stream and closes it after the last read. The reader goes out of scope
        // only afterwards, so it must not need the stream by then.
        std::fclose(stream);
    }
}

// A file that cannot be opened gives a reader that is failed from the start, so a caller who skips
// opened() still sees the read refused and the destination unchanged.
TEST(TextReader, MissingFileStartsFailed) {
    testing::ScratchDir dir;
    TextReader reader = TextReader::openFile(dir.file("absent.txt"));
    EXPECT_FALSE(reader.opened());
    EXPECT_TRUE(reader.failedFlag());
    std::int32_t v = kIntSentinel;
    EXPECT_FALSE(reader.readInt(v));
    EXPECT_EQ(v, kIntSentinel);
}

// Looking ahead shows the input's first bytes (a file's first block) and
// takes none of them.
TEST(TextReader, LookAheadTakesNothing) {
    testing::ScratchDir dir;
    // 7 bytes and then 131072 digits, so that a file reader working in blocks of 65536 bytes can
    // show only a part of it.
    const std::string big = "  12 x\n" + std::string(1 << 17, '7');
    dir.write("big.txt", big);
    TextReader file = TextReader::openFile(dir.file("big.txt"));
    const std::string_view seen = file.lookAhead();
    // The length shown is left open between these bounds; what matters is that the bytes are the
    // start of the input. The lower bound also keeps an empty view from passing the prefix
    // comparison.
    ASSERT_GE(seen.size(), 8u);
    EXPECT_LE(seen.size(), big.size());
    EXPECT_EQ(seen, std::string_view(big).substr(0, seen.size()));
    TextReader memory = TextReader::fromBytes("  12 x");
    EXPECT_EQ(memory.lookAhead(), "  12 x");
    // Pointers let one loop use both readers themselves, since the position each has reached is
    // what is being tested.
    for (TextReader* reader : {&file, &memory}) {
        std::int32_t v = 0;
        EXPECT_TRUE(reader->readInt(v));
        EXPECT_EQ(v, 12);
        EXPECT_TRUE(reader->good());
        // The view follows the position: with "  12" taken, it begins at the blank that stopped
        // the integer.
        EXPECT_EQ(reader->lookAhead().substr(0, 2), " x");
    }
    TextReader absent = TextReader::openFile(dir.file("absent.txt"));
    EXPECT_EQ(absent.lookAhead(), "");
}

// A large file is read through a buffer that is refilled many times, and a
// console a line at a time; tokens that straddle a refill must read exactly
// as they do from one block of memory, including the put-back of failed
// tokens.
// Tokens of every kind, good and malformed, each followed by one white-space
// byte, over many refills of a file reader's buffer.
std::string mixedTokens() {
    // The pieces mix reads that succeed with ones that put characters back or fail, such as "1e",
    // "12abc" and the 30-digit run, which is longer than a real token may be.
    const char* pieces[] = {
        "0.1", "-2.5e+3", "1e",  "12abc", "0x1f", "077", "-", ".", "123456789012345678901234567890",
        "x",   "1.#IND",  "3e-5"};
    std::string bytes;
    // A fixed seed makes the bytes the same on every run, so a read number in a failure message
    // can be found again. The unsigned arithmetic wraps at 32 bits by definition.
    std::uint32_t state = 12345;
    for (int i = 0; i < 120000; ++i) {
        state = state * 1103515245u + 12345u;
        // Piece and separator come from the higher bits of the state, because the low bits of a
        // generator of this form repeat after a short period. With pieces of 5 to 6 bytes on
        // average the text comes to roughly 790,000 bytes, some twelve blocks of 65536.
        bytes += pieces[(state >> 16) % std::size(pieces)];
        bytes += " \n\t\r"[(state >> 8) % 4];
    }
    return bytes;
}

// Reads the same bytes from a file, a console stream and memory, one read at a time in step.
// Memory needs no refill, so a difference points at the refilling of the other two.
TEST(TextReader, FileAndConsoleReadsMatchMemoryAcrossRefills) {
    const std::string bytes = mixedTokens();
    testing::ScratchDir dir;
    dir.write("big.txt", bytes);
    // The same bytes typed at a console, which is refilled a line at a time.
    std::FILE* typed = std::fopen(dir.file("big.txt").c_str(), "rb");
    ASSERT_NE(typed, nullptr);
    struct Source {
        const char* name;
        TextReader reader;
    } sources[] = {{"file", TextReader::openFile(dir.file("big.txt"))},
                   {"console", TextReader::console(typed, nullptr)}};
    TextReader fromMemory = TextReader::fromBytes(bytes);
    std::size_t reads = 0;
    while (fromMemory.good()) {
        ++reads;
        // reads has already been raised, so the first read uses index 1 and the order is real,
        // name, integer, real, then over again. The cycle has no link to the pieces, so any kind
        // of read meets any kind of token.
        const char kind = "rrni"[reads % 4];
        bool storedMemory = false;
        const std::string b = runStep(fromMemory, kind, storedMemory);
        for (Source& source : sources) {
            bool stored = false;
            const std::string a = runStep(source.reader, kind, stored);
            // These are ASSERT checks because after one difference the readers may stand at
            // different bytes, and each later comparison would fail for that reason alone.
            ASSERT_EQ(a, b) << source.name << " read " << reads;
            ASSERT_EQ(stored, storedMemory) << source.name << " read " << reads;
            ASSERT_EQ(source.reader.endFlag(), fromMemory.endFlag()) << source.name;
            ASSERT_EQ(source.reader.failedFlag(), fromMemory.failedFlag()) << source.name;
        }
        // The memory reader's flag can decide for all of them, as the flags have just been found
        // equal. Every reader must drop its line here, or they would no longer be in step.
        if (fromMemory.failedFlag()) {
            // Recover the way the menu does, so the whole file is covered.
            for (Source& source : sources) {
                source.reader.discardLine();
            }
            fromMemory.discardLine();
        }
    }
    // Guards against a loop that stops early, which would otherwise pass after comparing only a
    // few reads.
    EXPECT_GT(reads, 50000u);
    std::fclose(typed);
}

// The real-token rules written out plainly, for one token followed by white
// space: how many characters they take, whether the read fails, and the
// value stored (none for an empty token). Tokens whose value is out of range
// are left out (the table above has those).
struct RealRead {
    std::size_t taken = 0;
    bool failed = false;
    bool stored = false;
    double value = 0.0;
    // False when std::from_chars finds the value too large or too small for a double; the caller
    // then skips the token.
    bool inRange = true;
};

// Takes characters from the left while they fit, counts the digits before and after the exponent
// mark, and gives one character back if the mark has no digits. Example: "1e+-5" is taken whole
// with one digit on each side and has the value 1, while "1e--" takes four characters, gives the
// last "-" back and so leaves it unread.
RealRead realTokenRules(const std::string& t) {
    RealRead r;
    bool point = false;
    bool mark = false;
    int mantissa = 0;
    int exponent = 0;
    std::size_t i = 0;
    // 28 characters are the most a token may take, with sign, point and exponent mark counted like
    // digits.
    for (; i < t.size() && i < 28; ++i) {
        const char c = t[i];
        // Also true after a sign, so a run of signs is accepted between the mark and the first
        // exponent digit. In front of the mantissa only one sign fits: "--1" stops after the
        // first.
        const bool afterMark = i > 0 && (t[i - 1] == 'e' || t[i - 1] == 'E' || t[i - 1] == '+' ||
                                         t[i - 1] == '-');
        if (c == '+' || c == '-') {
            if (!(i == 0 || (mark && exponent == 0 && afterMark))) {
                break;
            }
        } else if (c == '.') {
            if (point || mark) {
                break;
            }
            point = true;
        } else if (c == 'e' || c == 'E') {
            if (mark) {
                break;
            }
            mark = true;
        } else if (c >= '0' && c <= '9') {
            (mark ? exponent : mantissa) += 1;
        } else {
            break;
        }
    }
    // Only the last character is given back, not the whole exponent part: "1e+" keeps "1e" and
    // leaves "+". A mark means at least one character was taken, so the count cannot drop below
    // zero.
    if (mark && exponent == 0) {
        --i;
    }
    r.taken = i;
    // Tested after the give-back, so a 28th character that was given back does not count towards
    // the limit. Failing does not rule out a store: "." has no mantissa digit, yet 0 is stored.
    r.failed = mantissa == 0 || i == 28;
    // Nothing was kept, as for "abc" or a lone "e": the destination must stay as it was.
    if (i == 0) {
        return r;
    }
    r.stored = true;
    // std::from_chars does not accept a leading plus, so the sign is skipped here and a minus is
    // applied to the result, which also makes "-0" a negative zero.
    std::size_t start = t[0] == '+' || t[0] == '-' ? 1 : 0;
    double magnitude = 0.0;
    // Parses the longest valid start of the token and ignores the rest, which is how "1e+-5" comes
    // to 1.
    const auto res = std::from_chars(t.data() + start, t.data() + i, magnitude);
    if (res.ec == std::errc::result_out_of_range) {
        r.inRange = false;
    }
    // A token with no number in it, such as "-" or "e5", gives an error here and the value 0, with
    // no minus sign even after "-".
    r.value = res.ec == std::errc() ? (t[0] == '-' ? -magnitude : magnitude) : 0.0;
    return r;
}

// A real token followed by white space takes a shorter way through the
// reader than other tokens; every token must read by the rules all the same:
// the same value, the same failure, the same characters left unread. Tokens
// are drawn from the characters a real token may hold, so that malformed
// ones are as common as good ones.
TEST(TextReader, RealTokensFollowTheRules) {
    // The ten digits come first and the five other characters follow from index 10; the drawing
    // below relies on this order.
    const char alphabet[] = "0123456789.-+eE";
    // Chosen edges that random drawing would seldom hit: negative zero, the smallest normal and
    // subnormal values, lengths of 27 and 28 characters, and the words for infinity and NaN, which
    // must not read as numbers.
    std::vector<std::string> tokens = {"-0", "-.5", "5.", ".5e-3", "4.9e-324", "1e+-5", "1e--",
                                       "2.2250738585072011e-308", "--1", "1.2.3", "+1", "+.",
                                       "123456789012345678901234567", "1234567890123456789012345678",
                                       "-12345678901234567890123456", "0.1e5e3", "inf", "-inf",
                                       "nan", "-nan", "infinity", "-Infinity"};
    std::uint32_t state = 99;
    for (int i = 0; i < 40000; ++i) {
        state = state * 1103515245u + 12345u;
        std::string token;
        // 1 to 30 characters, so that some tokens run past the limit of 28.
        const int length = 1 + static_cast<int>((state >> 16) % 30);
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            // Mostly digits, so that long valid numbers are common too.
            const std::uint32_t r = (state >> 16) % 40;
            // 25 of the 40 values of r give a digit; the other 15 fall evenly on the five
            // characters from index 10, three each.
            token += r < 25 ? static_cast<char>('0' + r % 10) : alphabet[10 + r % 5];
        }
        tokens.push_back(token);
    }
    std::size_t checked = 0;
    for (const std::string& token : tokens) {
        const RealRead expected = realTokenRules(token);
        if (!expected.inRange) {
            continue;
        }
        ++checked;
        double value = kRealSentinel;
        // The blank ends the token, and "next" is what a name read must find if the whole token
        // was taken.
        TextReader reader = TextReader::fromBytes(token + " next");
        ASSERT_EQ(reader.readReal(value), expected.stored) << token;
        ASSERT_EQ(show(value), show(expected.stored ? expected.value : kRealSentinel)) << token;
        // Holds for unstored tokens too: the sentinel and the default expected value of 0 are both
        // without a minus sign.
        ASSERT_EQ(std::signbit(value), std::signbit(expected.value)) << token;
        ASSERT_EQ(reader.failedFlag(), expected.failed) << token;
        // After a failure a name read takes nothing, so the unread characters can be checked only
        // on success. For "1.2.3" the real takes "1.2" and the name must be ".3".
        if (!expected.failed) {
            std::string rest;
            reader.readName(rest);
            ASSERT_EQ(rest, expected.taken < token.size() ? token.substr(expected.taken) : "next")
                << token;
        }
    }
    // Skipped tokens must not hollow out the test: of some 40,000 drawn, more than 30,000 have to
    // be in range.
    EXPECT_GT(checked, 30000u);
}

// What lastToken tells after a series of reads: whether the last one started
// a token, took it whole, and the token's first bytes.
struct TokenCase {
    const char* what;
    std::string input;
    std::string reads;  // kinds, as in Step
    bool started;
    // False when the read stopped inside the token or put it back. Where no token was started the
    // rows expect true, so started has to be looked at first.
    bool whole;
    // Counted from where the read began its token, and not cut where the read stopped: an integer
    // read of "2e3" takes only the 2 but shows "2e3".
    std::string head;
    // True when the token goes on past the head: 32 bytes fit exactly, 33 do not.
    bool longer;
};

// A token begins where its own read begins, not at the last white space: after an integer read of
// "3.5" takes the 3, the real read that follows reports ".5" as a whole token. Reads that start no
// token, among them readChar and a read refused after a failure, clear what the earlier read
// reported.
const std::vector<TokenCase>& tokenCases() {
    static const std::vector<TokenCase> table = {
        // Integers stop inside a token, or put it back whole.
        {"integer at white space", "12 x", "i", true, true, "12", false},
        {"integer at the end", "12", "i", true, true, "12", false},
        {"exponent in an integer", "2e3 5", "i", true, false, "2e3", false},
        {"octal 08 stops after the 0", "08 5", "i", true, false, "08", false},
        {"point in an integer", "3.5 5", "i", true, false, "3.5", false},
        {"the rest of 3.5 is whole", "3.5 5", "ir", true, true, ".5", false},
        {"letters put back", "abc 5", "i", true, false, "abc", false},
        {"0x without digit put back", "-0x 5", "i", true, false, "-0x", false},
        {"0x1A ends the token", "12\x1a" "34", "i", true, true, "12", false},
        // Reals.
        {"real at white space", "0.25\n", "r", true, true, "0.25", false},
        {"exponent mark given back", "1e x", "r", true, false, "1e", false},
        {"last sign given back at the end", "1e+", "r", true, false, "1e+", false},
        {"a real that takes nothing", "abc", "r", true, false, "abc", false},
        {"28 characters and more",
         "12345678901234567890123456789 1", "r", true, false,
         "12345678901234567890123456789", false},
        {"1.#INF stops at the point", "1.#INF", "r", true, false, "1.#INF", false},
        // Names are always whole; heads are cut at kTokenHead.
        {"name with a control byte", "na\x1bme rest", "n", true, true, "na\x1bme", false},
        {"32 bytes", std::string(32, 'n') + " x", "n", true, true, std::string(32, 'n'), false},
        {"33 bytes", std::string(33, 'n') + " x", "n", true, true, std::string(32, 'n'), true},
        {"long digit run stopped by a letter",
         std::string(40, '7') + "x", "i", true, false, std::string(32, '7'), true},
        // No token started.
        {"only white space", " \t\r\n", "i", false, true, "", false},
        {"read after a failure", "abc 5", "ii", false, true, "", false},
        {"read char after a read", "12 x", "ic", false, true, "", false},
    };
    return table;
}

// Runs all the reads but looks only at the token left by the last one; values and store results
// are the concern of the read tables.
void checkToken(TextReader& reader, const TokenCase& c) {
    bool stored = false;
    for (const char kind : c.reads) {
        runStep(reader, kind, stored);
    }
    const TextReader::Token token = reader.lastToken();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(token.started, c.started);
    EXPECT_EQ(token.whole, c.whole);
    EXPECT_EQ(token.head, c.head);
    EXPECT_EQ(token.longer, c.longer);
    // The offset is where the head starts in the input.
    if (c.started) {
        // Has to stop the check here: a negative offset cast to std::size_t would be far past the
        // end, and compare would throw.
        ASSERT_GE(token.offset, 0);
        EXPECT_EQ(c.input.compare(static_cast<std::size_t>(token.offset), c.head.size(), c.head), 0);
    } else {
        EXPECT_EQ(token.offset, -1);
    }
}

// The three sources must report the same token although they fill their buffers differently, so
// each row is run once on each of them.
TEST(TextReader, LastTokenTellsWhatTheReadLeftOfIt) {
    testing::ScratchDir dir;
    for (const TokenCase& c : tokenCases()) {
        TextReader memory = TextReader::fromBytes(c.input);
        checkToken(memory, c);
        dir.write("input.txt", c.input);
        TextReader file = TextReader::openFile(dir.file("input.txt"));
        checkToken(file, c);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), stream);
        std::rewind(stream);
        TextReader console = TextReader::console(stream, nullptr);
        checkToken(console, c);
        std::fclose(stream);
    }
}

// Looking at the token after every read (which may refill the buffer)
// changes nothing that a later read takes, nor a flag, and a file and a
// console tell the same token as memory does, across many refills.
TEST(TextReader, LastTokenLeavesTheReadsAsTheyWere) {
    const std::string bytes = mixedTokens();
    testing::ScratchDir dir;
    dir.write("big.txt", bytes);
    std::FILE* typed = std::fopen(dir.file("big.txt").c_str(), "rb");
    ASSERT_NE(typed, nullptr);
    // Memory has to stay first: its token is the reference for the sources after it, and the loop
    // below recognises it by its address in the array.
    struct Source {
        const char* name;
        TextReader reader;
    } looked[] = {{"memory", TextReader::fromBytes(bytes)},
                  {"file", TextReader::openFile(dir.file("big.txt"))},
                  {"console", TextReader::console(typed, nullptr)}};
    // The control: lastToken is never called on this reader, so any effect of the call on later
    // reads shows as a difference from it.
    TextReader plain = TextReader::fromBytes(bytes);
    std::size_t reads = 0;
    std::size_t stopped = 0;
    while (plain.good()) {
        ++reads;
        const char kind = "rrni"[reads % 4];
        bool storedPlain = false;
        const std::string expected = runStep(plain, kind, storedPlain);
        TextReader::Token fromMemory;
        for (Source& source : looked) {
            bool stored = false;
            const std::string value = runStep(source.reader, kind, stored);
            const TextReader::Token token = source.reader.lastToken();
            ASSERT_EQ(value, expected) << source.name << " read " << reads;
            ASSERT_EQ(stored, storedPlain) << source.name << " read " << reads;
            ASSERT_EQ(source.reader.endFlag(), plain.endFlag()) << source.name;
            ASSERT_EQ(source.reader.failedFlag(), plain.failedFlag()) << source.name;
            // The first source only records its token; the others are then compared with it field
            // by field.
            if (&source == &looked[0]) {
                fromMemory = token;
                stopped += token.started && !token.whole ? 1 : 0;
                continue;
            }
            ASSERT_EQ(token.started, fromMemory.started) << source.name << " read " << reads;
            ASSERT_EQ(token.whole, fromMemory.whole) << source.name << " read " << reads;
            ASSERT_EQ(token.head, fromMemory.head) << source.name << " read " << reads;
            ASSERT_EQ(token.longer, fromMemory.longer) << source.name << " read " << reads;
            ASSERT_EQ(token.offset, fromMemory.offset) << source.name << " read " << reads;
        }
        // Ties the reference itself to the input, since sources that agreed on a wrong offset
        // would otherwise pass.
        if (fromMemory.started) {
            ASSERT_EQ(bytes.compare(static_cast<std::size_t>(fromMemory.offset),
                                    fromMemory.head.size(), fromMemory.head),
                      0)
                << "read " << reads;
        }
        if (plain.failedFlag()) {
            for (Source& source : looked) {
                source.reader.discardLine();
            }
            plain.discardLine();
        }
    }
    EXPECT_GT(reads, 50000u);
    EXPECT_GT(stopped, 1000u);  // the pieces stop many reads inside their tokens
    std::fclose(typed);
}

// A file is read in blocks, and only a few bytes before the position are
// kept when the buffer is refilled: a token that starts in one block and is
// stopped in a later one still shows its first bytes, and one that straddles
// a block boundary shows its whole self.
TEST(TextReader, LastTokenAcrossRefills) {
    // The lengths are set around blocks of 65536 bytes. With 65533 blanks in front, "12345abc" has
    // "123" in the first block and "45abc" in the second. The last case puts "abc" at offset
    // 196610, after three full blocks and two blanks.
    const struct {
        const char* what;
        std::string input;
        char kind;
        bool whole;
        std::string head;
        bool longer;
        std::int64_t offset;
    } cases[] = {
        {"a digit run over many blocks", std::string(300000, '1') + "x", 'i', false,
         std::string(32, '1'), true, 0},
        {"a name over many blocks", std::string(300000, 'n'), 'n', true, std::string(32, 'n'),
         true, 0},
        {"a token across the first block boundary",
         std::string((1 << 16) - 3, ' ') + "12345abc", 'i', false, "12345abc", false,
         (1 << 16) - 3},
        {"a real across the first block boundary", std::string((1 << 16) - 2, ' ') + "0.5e+",
         'r', false, "0.5e+", false, (1 << 16) - 2},
        {"a token three blocks in", std::string(3 << 16, '\n') + "  abc", 'r', false, "abc",
         false, (3 << 16) + 2},
    };
    testing::ScratchDir dir;
    for (const auto& c : cases) {
        dir.write("input.txt", c.input);
        std::FILE* stream = std::fopen(dir.file("input.txt").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        struct Source {
            const char* name;
            TextReader reader;
        } sources[] = {{"memory", TextReader::fromBytes(c.input)},
                       {"file", TextReader::openFile(dir.file("input.txt"))},
                       {"console", TextReader::console(stream, nullptr)}};
        for (Source& source : sources) {
            bool stored = false;
            // Value and store result are ignored; the read only brings the reader to the point
            // where the token is asked for. The 300000 digits, for one, are all taken before the
            // "x" stops the integer.
            runStep(source.reader, c.kind, stored);
            const TextReader::Token token = source.reader.lastToken();
            SCOPED_TRACE(std::string(c.what) + " from " + source.name);
            EXPECT_TRUE(token.started);
            EXPECT_EQ(token.whole, c.whole);
            EXPECT_EQ(token.head, c.head);
            EXPECT_EQ(token.longer, c.longer);
            EXPECT_EQ(token.offset, c.offset);
        }
        std::fclose(stream);
    }
}

TEST(TextReader, DiscardLineRecoversAFailedReader) {
    TextReader reader = TextReader::fromBytes("abc def\n2\n");
    std::int32_t v = kIntSentinel;
    reader.readInt(v);
    ASSERT_TRUE(reader.failedFlag());
    // Clears the failure and drops the rest of the first line, so that the next integer is the 2
    // and not a second failure on "def".
    reader.discardLine();
    EXPECT_TRUE(reader.good());
    EXPECT_TRUE(reader.readInt(v));
    EXPECT_EQ(v, 2);
    // Only the line end after the 2 is left. It must be taken as well, or readChar would return it
    // instead of -1.
    reader.discardLine();
    EXPECT_EQ(reader.readChar(), -1);
}

}  // namespace
}  // namespace tormil
