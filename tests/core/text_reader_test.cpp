#include "core/text_reader.h"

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

#include "core/data_file.h"
#include "core/worker_pool.h"
#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

// Destinations start at these values, so "unchanged" is visible.
constexpr std::int32_t kIntSentinel = 777;
constexpr double kRealSentinel = 777.0;
const std::string kNameSentinel = "old";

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
    bool stored;
    bool end;
    bool failed;
};

struct ReadCase {
    const char* what;
    std::string input;
    std::vector<Step> steps;
};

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
            stored = true;
            const int c = reader.readChar();
            return c < 0 ? "EOF" : std::string(1, static_cast<char>(c));
        }
    }
}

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

const std::vector<ReadCase>& cases() {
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
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), stream);
        std::rewind(stream);
        TextReader reader = TextReader::console(stream, nullptr);
        check(reader, c);
        std::fclose(stream);
    }
}

TEST(TextReader, MissingFileStartsFailed) {
    testing::ScratchDir dir;
    TextReader reader = TextReader::openFile(dir.file("absent.txt"));
    EXPECT_FALSE(reader.opened());
    EXPECT_TRUE(reader.failedFlag());
    std::int32_t v = kIntSentinel;
    EXPECT_FALSE(reader.readInt(v));
    EXPECT_EQ(v, kIntSentinel);
}

// A large file is read through a buffer that is refilled many times, and a
// console a line at a time; tokens that straddle a refill must read exactly
// as they do from one block of memory, including the put-back of failed
// tokens.
TEST(TextReader, FileAndConsoleReadsMatchMemoryAcrossRefills) {
    const char* pieces[] = {
        "0.1", "-2.5e+3", "1e",  "12abc", "0x1f", "077", "-", ".", "123456789012345678901234567890",
        "x",   "1.#IND",  "3e-5"};
    std::string bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < 120000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += pieces[(state >> 16) % std::size(pieces)];
        bytes += " \n\t\r"[(state >> 8) % 4];
    }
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
        const char kind = "rrni"[reads % 4];
        bool storedMemory = false;
        const std::string b = runStep(fromMemory, kind, storedMemory);
        for (Source& source : sources) {
            bool stored = false;
            const std::string a = runStep(source.reader, kind, stored);
            ASSERT_EQ(a, b) << source.name << " read " << reads;
            ASSERT_EQ(stored, storedMemory) << source.name << " read " << reads;
            ASSERT_EQ(source.reader.endFlag(), fromMemory.endFlag()) << source.name;
            ASSERT_EQ(source.reader.failedFlag(), fromMemory.failedFlag()) << source.name;
        }
        if (fromMemory.failedFlag()) {
            // Recover the way the menu does, so the whole file is covered.
            for (Source& source : sources) {
                source.reader.discardLine();
            }
            fromMemory.discardLine();
        }
    }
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
    bool inRange = true;
};

RealRead realTokenRules(const std::string& t) {
    RealRead r;
    bool point = false;
    bool mark = false;
    int mantissa = 0;
    int exponent = 0;
    std::size_t i = 0;
    for (; i < t.size() && i < 28; ++i) {
        const char c = t[i];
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
    if (mark && exponent == 0) {
        --i;
    }
    r.taken = i;
    r.failed = mantissa == 0 || i == 28;
    if (i == 0) {
        return r;
    }
    r.stored = true;
    std::size_t start = t[0] == '+' || t[0] == '-' ? 1 : 0;
    double magnitude = 0.0;
    const auto res = std::from_chars(t.data() + start, t.data() + i, magnitude);
    if (res.ec == std::errc::result_out_of_range) {
        r.inRange = false;
    }
    r.value = res.ec == std::errc() ? (t[0] == '-' ? -magnitude : magnitude) : 0.0;
    return r;
}

// A real token followed by white space takes a shorter way through the
// reader than other tokens; every token must read by the rules all the same:
// the same value, the same failure, the same characters left unread. Tokens
// are drawn from the characters a real token may hold, so that malformed
// ones are as common as good ones.
TEST(TextReader, RealTokensFollowTheRules) {
    const char alphabet[] = "0123456789.-+eE";
    std::vector<std::string> tokens = {"-0", "-.5", "5.", ".5e-3", "4.9e-324", "1e+-5", "1e--",
                                       "2.2250738585072011e-308", "--1", "1.2.3", "+1", "+.",
                                       "123456789012345678901234567", "1234567890123456789012345678",
                                       "-12345678901234567890123456", "0.1e5e3", "inf", "-inf",
                                       "nan", "-nan", "infinity", "-Infinity"};
    std::uint32_t state = 99;
    for (int i = 0; i < 40000; ++i) {
        state = state * 1103515245u + 12345u;
        std::string token;
        const int length = 1 + static_cast<int>((state >> 16) % 30);
        for (int k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            // Mostly digits, so that long valid numbers are common too.
            const std::uint32_t r = (state >> 16) % 40;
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
        TextReader reader = TextReader::fromBytes(token + " next");
        ASSERT_EQ(reader.readReal(value), expected.stored) << token;
        ASSERT_EQ(show(value), show(expected.stored ? expected.value : kRealSentinel)) << token;
        ASSERT_EQ(std::signbit(value), std::signbit(expected.value)) << token;
        ASSERT_EQ(reader.failedFlag(), expected.failed) << token;
        if (!expected.failed) {
            std::string rest;
            reader.readName(rest);
            ASSERT_EQ(rest, expected.taken < token.size() ? token.substr(expected.taken) : "next")
                << token;
        }
    }
    EXPECT_GT(checked, 30000u);
}

TEST(TextReader, DiscardLineRecoversAFailedReader) {
    TextReader reader = TextReader::fromBytes("abc def\n2\n");
    std::int32_t v = kIntSentinel;
    reader.readInt(v);
    ASSERT_TRUE(reader.failedFlag());
    reader.discardLine();
    EXPECT_TRUE(reader.good());
    EXPECT_TRUE(reader.readInt(v));
    EXPECT_EQ(v, 2);
    reader.discardLine();
    EXPECT_EQ(reader.readChar(), -1);
}

}  // namespace
}  // namespace tormil

namespace tormil {
namespace {

// Reads count elements of file on one thread and then on each of threads,
// each into an array filled with fill beforehand, and expects the same found
// count and the same bits from all; returns the one-thread found count. Each
// thread count is tried with threads started for the read, and twice with
// one pool kept running, as a training job reads its two files.
std::int64_t expectThreadsAgree(const std::string& file, std::int64_t count,
                                std::initializer_list<int> threads, double fill,
                                const std::string& what) {
    std::vector<double> expected(static_cast<std::size_t>(count), kRealSentinel);
    const DataFileRead one = readDataFile(file, expected.data(), count, 1);
    const auto expectSame = [&](const std::vector<double>& got, const DataFileRead& many,
                                const std::string& how) {
        EXPECT_EQ(many.found, one.found) << what << " " << how;
        for (std::size_t e = 0; e < got.size(); ++e) {
            if (std::bit_cast<std::uint64_t>(got[e]) != std::bit_cast<std::uint64_t>(expected[e])) {
                ADD_FAILURE() << what << " " << how << " element " << e;
                break;
            }
        }
    };
    for (const int t : threads) {
        std::vector<double> got(static_cast<std::size_t>(count), fill);
        expectSame(got, readDataFile(file, got.data(), count, t), std::to_string(t) + " threads");
        WorkerPool pool(t);
        for (int round = 0; round < 2; ++round) {
            std::vector<double> pooled(static_cast<std::size_t>(count), fill);
            expectSame(pooled, readDataFile(file, pooled.data(), count, pool),
                       "a pool of " + std::to_string(t));
        }
    }
    return one.found;
}

// Data files read on several threads must fill their elements exactly as one
// thread does: every value, the repeats after a failure or the end, and the
// count of values found. The files are large enough for many windows, with
// the tokens that need the ordinary way scattered through them.
TEST(DataFile, ThreadsFillTheSameElements) {
    struct FileCase {
        const char* what;
        std::vector<std::string> extras;  // tokens mixed in now and then
        std::string tail;                 // after the numbers
        std::int64_t countDelta;          // elements asked beyond the numbers written
    };
    const FileCase cases[] = {
        {"plain numbers, short file", {}, "\n", 1000},
        {"plain numbers, no final line break", {}, "", 0},
        {"ordinary-way tokens", {"+1", "1e999", "-1e999", "1e-400", "5e", "+.5"}, "\n", 0},
        {"a failure in the middle", {"+2", "abc"}, "\n", 0},
        {"long white space and carriage returns",
         {std::string(70000, ' '), "\r\n", "\t\v\f"},
         "   ",
         10},
        {"a 0x1A byte ends the file", {}, "\x1a 1 2 3\n", 5},
        {"more numbers than asked", {}, "\n", -5000},
    };
    testing::ScratchDir dir;
    for (const FileCase& c : cases) {
        std::string text;
        std::uint32_t state = 7;
        std::int64_t numbers = 0;
        for (int i = 0; i < 300000; ++i) {
            state = state * 1103515245u + 12345u;
            if (!c.extras.empty() && (state >> 16) % 1000 == 0) {
                text += c.extras[(state >> 8) % c.extras.size()];
                text += ' ';
                ++numbers;
                continue;
            }
            char buffer[32];
            const double v = static_cast<double>(state >> 8) / 1024.0 - 8000.0;
            text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
            text += i % 7 == 6 ? "\n" : "\t";
            ++numbers;
        }
        text.pop_back();
        text += c.tail;
        dir.write("data.txt", text);
        const std::int64_t count = numbers + c.countDelta;
        EXPECT_GT(expectThreadsAgree(dir.file("data.txt"), count, {2, 3, 8}, kRealSentinel, c.what),
                  100)
            << c.what;
    }
}

// A file a little over two windows of reading, with tokens of many lengths so
// that window and piece edges fall inside tokens, and one change placed at a
// chosen byte: a token that needs the ordinary way in the middle of a piece
// or next to a window edge, the end of the file inside a window, or an
// element count that ends inside a window. Several threads must store what
// one thread stores, into every element.
TEST(DataFile, ThreadsAgreeWhereWindowsMeetTokens) {
    constexpr std::size_t kWindowBytes = std::size_t{1} << 21;
    std::string numbers;
    std::int64_t written = 0;
    std::uint32_t state = 11;
    while (numbers.size() < kWindowBytes * 2 + kWindowBytes / 4) {
        state = state * 1103515245u + 12345u;
        char buffer[32];
        const double v = static_cast<double>(state >> 4) / static_cast<double>(1u << (state % 23));
        const auto end = (state & 64) != 0
                             ? std::to_chars(buffer, buffer + sizeof buffer, -v)
                             : std::to_chars(buffer, buffer + sizeof buffer, v,
                                             std::chars_format::general, 1 + state % 17);
        numbers.append(buffer, end.ptr);
        numbers += (state & 7) == 0 ? "\r\n" : ((state & 7) == 1 ? "   " : "\t");
        ++written;
    }
    struct EdgeCase {
        const char* what;
        std::size_t at;           // byte of the change, moved on to the next token start
        std::string insert;       // put there, with a blank after it
        bool cutThere;            // the file ends at that byte instead
        std::int64_t countDelta;  // elements beyond the numbers written
    };
    const std::size_t w = kWindowBytes;
    const EdgeCase cases[] = {
        {"ordinary-way token in the middle of a piece", w / 3, "+7", false, 0},
        {"ordinary-way token as the first token", 0, "+7", false, 0},
        {"ordinary-way token ending at the window edge", w - 3, "1e999", false, 0},
        {"ordinary-way token just past the window edge", w + 2, "5e", false, 0},
        {"failing token in the middle of a window", w + w / 2, "abc", false, 0},
        {"token of 28 characters", w / 2, "1." + std::string(26, '5'), false, 0},
        {"number of 27 characters", w / 2, std::string(1, '3') + std::string(26, '0'), false, 0},
        {"0x1A inside a window", w + w / 5, "\x1a", false, 40},
        {"file ends inside the second window, mid-number", w + w / 3, "", true, 25},
        {"file ends inside the first window", w / 2 + 1, "", true, 3},
        {"count ends inside the first window", 0, "", false, -written + 1000},
        {"count ends inside the second window", 0, "", false, -written / 5},
        {"count ends one short of the numbers", 0, "", false, -1},
        {"count asks for more than the file holds", 0, "", false, 777},
    };
    testing::ScratchDir dir;
    for (const EdgeCase& c : cases) {
        std::string text = numbers;
        std::int64_t count = written + c.countDelta;
        if (c.cutThere || !c.insert.empty()) {
            std::size_t at = c.at;
            if (at > 0) {
                while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) {
                    ++at;
                }
                while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
                    ++at;
                }
            }
            if (c.cutThere) {
                text.resize(at + 3);  // inside the token that starts there
            } else {
                text.insert(at, c.insert + " ");
                ++count;
            }
        }
        dir.write("data.txt", text);
        EXPECT_GT(
            expectThreadsAgree(dir.file("data.txt"), count, {2, 5, 15}, -kRealSentinel, c.what),
            100)
            << c.what;
    }
    // A plus sign before every third number: each one stops a round on the
    // threads, which must still give the same values (and not count the
    // window again for every stop).
    std::string signs;
    for (std::size_t i = 0, token = 0; i < numbers.size(); ++i) {
        const bool starts = !std::isspace(static_cast<unsigned char>(numbers[i])) &&
                            (i == 0 || std::isspace(static_cast<unsigned char>(numbers[i - 1])));
        if (starts && token++ % 3 == 0 && numbers[i] != '-') {
            signs += '+';
        }
        signs += numbers[i];
    }
    dir.write("signs.txt", signs);
    EXPECT_EQ(expectThreadsAgree(dir.file("signs.txt"), written, {5}, -kRealSentinel, "plus signs"),
              written);
}

// Where the elements end, a reader that converted on threads is left exactly
// where reading one value at a time leaves it: the same flags, the temporary
// holding the last value stored, and the byte after the last token taken next.
TEST(DataFile, ThreadsLeaveTheReaderWhereOneThreadDoes) {
    std::string numbers;
    std::int64_t written = 0;
    for (int i = 0; numbers.size() < 300000; ++i) {
        numbers += std::to_string(i * 37 % 1009) + "." + std::to_string(i % 13);
        numbers += i % 5 == 4 ? " \r\n" : "\t";
        ++written;
    }
    const std::string head = numbers.substr(0, numbers.find_last_of("\t\n", 200000) + 1);
    struct StopCase {
        const char* what;
        std::string text;
        std::int64_t count;
    };
    const StopCase cases[] = {
        {"elements end inside the text", numbers, written / 2 + 3},
        {"elements end at the last number", numbers, written},
        {"elements end before an ordinary-way token", head + "+4 " + numbers, -1},
        {"elements end after a failure", numbers.substr(0, 150000) + " x " + numbers, written},
    };
    WorkerPool pool(4);
    for (const StopCase& c : cases) {
        std::int64_t count = c.count;
        if (count < 0) {
            // every token before the ordinary-way one
            TextReader counter = TextReader::fromBytes(head);
            std::string token;
            count = 0;
            while (counter.readName(token)) {
                ++count;
            }
        }
        const auto expectAlike = [&](TextReader one, TextReader many, const std::string& what) {
            double oneTemporary = kRealSentinel;
            double manyTemporary = kRealSentinel;
            std::vector<double> expected(static_cast<std::size_t>(count));
            std::vector<double> got(static_cast<std::size_t>(count));
            const std::int64_t oneFound =
                readThroughTemporary(one, oneTemporary, expected.data(), count);
            const std::int64_t manyFound =
                many.readRealsThrough(manyTemporary, got.data(), count, pool);
            EXPECT_EQ(manyFound, oneFound) << what;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(manyTemporary),
                      std::bit_cast<std::uint64_t>(oneTemporary))
                << what;
            EXPECT_TRUE(got == expected) << what;
            EXPECT_EQ(many.endFlag(), one.endFlag()) << what;
            EXPECT_EQ(many.failedFlag(), one.failedFlag()) << what;
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(many.readChar(), one.readChar()) << what << " byte " << k;
            }
        };
        expectAlike(TextReader::fromBytes(c.text), TextReader::fromBytes(c.text),
                    std::string(c.what) + ", in memory");
        // From a file the threads read their stretches at offsets, and the
        // stream must be left just after what they took.
        testing::ScratchDir dir;
        dir.write("data.txt", c.text);
        expectAlike(TextReader::openFile(dir.file("data.txt")),
                    TextReader::openFile(dir.file("data.txt")), std::string(c.what) + ", from a file");
    }
}

#ifndef _WIN32
// A pipe cannot be read at an offset: the threads then convert what the
// stream gives in order, to the same values.
TEST(DataFile, ThreadsReadAPipeAsOneThreadReadsAFile) {
    std::string text;
    std::int64_t written = 0;
    for (int i = 0; text.size() < 3000000; ++i) {
        text += std::to_string(i % 977) + "." + std::to_string(i % 89) + (i % 9 == 8 ? "\n" : " ");
        ++written;
    }
    testing::ScratchDir dir;
    dir.write("data.txt", text);
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::FILE* out = std::fopen(fifo.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    });
    std::vector<double> expected(static_cast<std::size_t>(written));
    std::vector<double> got(static_cast<std::size_t>(written));
    const DataFileRead one = readDataFile(dir.file("data.txt"), expected.data(), written, 1);
    WorkerPool pool(4);
    const DataFileRead many = readDataFile(fifo, got.data(), written, pool);
    writer.join();
    EXPECT_EQ(many.found, one.found);
    EXPECT_EQ(many.found, written);
    EXPECT_TRUE(got == expected);
}
#endif

}  // namespace
}  // namespace tormil
