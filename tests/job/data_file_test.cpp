// Large data files read on several threads: the same values, flags and
// position as one thread reading token by token.
#include "job/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "job/parallel_reals.h"
#include "parallel/worker_pool.h"
#include "tests/support/scratch_dir.h"
#include "text/text_reader.h"

namespace tormil {
namespace {

// Destinations start at this value, so "unchanged" is visible.
constexpr double kRealSentinel = 777.0;

// Reads count elements of file on one thread and then on each of threads,
// each into an array filled with fill beforehand, and expects the same found
// count and the same bits from all, and from reading the file token by token;
// returns the one-thread found count. Each pool reads the file twice, as a
// training job's pool reads its two files.
std::int64_t expectThreadsAgree(const std::string& file, std::int64_t count,
                                std::initializer_list<int> threads, double fill,
                                const std::string& what) {
    std::vector<double> expected(static_cast<std::size_t>(count), kRealSentinel);
    TextReader byToken = TextReader::openFile(file);
    double temporary = kRealSentinel;
    const std::int64_t tokenFound =
        readThroughTemporary(byToken, temporary, expected.data(), count);
    WorkerPool alone(1);
    std::vector<double> single(static_cast<std::size_t>(count), fill);
    const DataFileRead one = readDataFile(file, single.data(), count, alone);
    EXPECT_EQ(one.found, tokenFound) << what << " one thread";
    const auto expectSame = [&](const std::vector<double>& got, const DataFileRead& many,
                                const std::string& how) {
        EXPECT_EQ(many.found, tokenFound) << what << " " << how;
        for (std::size_t e = 0; e < got.size(); ++e) {
            if (std::bit_cast<std::uint64_t>(got[e]) != std::bit_cast<std::uint64_t>(expected[e])) {
                ADD_FAILURE() << what << " " << how << " element " << e;
                break;
            }
        }
    };
    expectSame(single, one, "one thread");
    for (const int t : threads) {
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
    WorkerPool four(4);
    WorkerPool alone(1);
    for (const StopCase& c : cases) {
        for (WorkerPool* const pool : {&alone, &four}) {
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
                    readRealsOnThreads(many, manyTemporary, got.data(), count, *pool);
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
            const std::string threads = pool->parts() == 1 ? ", one thread" : ", four threads";
            expectAlike(TextReader::fromBytes(c.text), TextReader::fromBytes(c.text),
                        std::string(c.what) + ", in memory" + threads);
            // From a file the threads read their stretches at offsets, and the
            // stream must be left just after what they took.
            testing::ScratchDir dir;
            dir.write("data.txt", c.text);
            expectAlike(TextReader::openFile(dir.file("data.txt")),
                        TextReader::openFile(dir.file("data.txt")),
                        std::string(c.what) + ", from a file" + threads);
        }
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
    WorkerPool alone(1);
    const DataFileRead one = readDataFile(dir.file("data.txt"), expected.data(), written, alone);
    WorkerPool pool(4);
    const DataFileRead many = readDataFile(fifo, got.data(), written, pool);
    writer.join();
    EXPECT_EQ(many.found, one.found);
    EXPECT_EQ(many.found, written);
    EXPECT_TRUE(got == expected);
}
#endif

// The values a data file should not hold, counted with the first of each
// kind, on one thread and on several (the array is split into chunks that
// threads take in any order): the same counts, and the first is the first
// in the array, whichever chunk it lies in.
TEST(DataFile, SuspectValuesAreCountedAndTheFirstFoundOnAnyThreads) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t kCount = 1000003;  // not a whole number of chunks
    const struct {
        const char* what;
        std::vector<std::pair<std::int64_t, double>> placed;  // on a background of 0.5
    } cases[] = {
        {"none", {}},
        {"one at each end", {{0, kInf}, {kCount - 1, 1.0}}},
        {"late chunk first", {{900000, -kInf}, {900001, 0.0}, {950000, kNaN}}},
        {"chunk boundaries", {{65535, 2.0}, {65536, kNaN}, {131072, -1e-300}, {131071, 1.0}}},
        {"the open interval's edges", {{5, 1.0}, {6, 0.0}, {7, -0.0}, {8, 1e-300}, {9, 0.9999}}},
    };
    for (const auto& c : cases) {
        std::vector<double> values(static_cast<std::size_t>(kCount), 0.5);
        for (const auto& [at, v] : c.placed) {
            values[static_cast<std::size_t>(at)] = v;
        }
        // Counted plainly, for comparison.
        ValueCheck expected;
        for (std::int64_t i = 0; i < kCount; ++i) {
            const double v = values[static_cast<std::size_t>(i)];
            const bool finite = std::isfinite(v);
            SuspectValues* kind = !finite                  ? &expected.nonFinite
                                  : (v <= 0.0 || v >= 1.0) ? &expected.outsideUnit
                                                           : nullptr;
            if (kind != nullptr && kind->count++ == 0) {
                kind->first = i;
                kind->firstValue = v;
            }
        }
        for (const int threads : {1, 3, 8}) {
            WorkerPool pool(threads);
            for (const bool outsideUnit : {false, true}) {
                const ValueCheck got = checkValues(values.data(), kCount, outsideUnit, pool);
                const std::string what = std::string(c.what) + ", " + std::to_string(threads) +
                                         " threads" + (outsideUnit ? ", outside (0, 1)" : "");
                EXPECT_EQ(got.nonFinite.count, expected.nonFinite.count) << what;
                EXPECT_EQ(got.nonFinite.first, expected.nonFinite.first) << what;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got.nonFinite.firstValue),
                          std::bit_cast<std::uint64_t>(expected.nonFinite.firstValue))
                    << what;
                const SuspectValues outside = outsideUnit ? expected.outsideUnit : SuspectValues{};
                EXPECT_EQ(got.outsideUnit.count, outside.count) << what;
                EXPECT_EQ(got.outsideUnit.first, outside.first) << what;
                EXPECT_EQ(got.outsideUnit.firstValue, outside.firstValue) << what;
            }
        }
    }
}

// A file read in parts, as the fast engine's teacher data is, finds what one
// read finds: the same values, counts and first places, counted in the file's
// order however the parts fall, on one thread and on several.
TEST(DataFile, PartsFindWhatOneReadFinds) {
    testing::ScratchDir dir;
    constexpr std::int64_t kCount = 70001;
    std::string text;
    for (std::int64_t i = 0; i < kCount; ++i) {
        text += i == 40000 ? "1e999" : i == 50000 || i == 60000 ? "1.5" : "0.25";
        text += i % 7 == 6 ? '\n' : ' ';
    }
    text += "0.5 x";  // left over, then a token that fails
    dir.write("data.txt", text);
    const std::string file = dir.file("data.txt");
    const DataLayout layout{7, nullptr, true};
    for (const int threads : {1, 4}) {
        WorkerPool pool(threads);
        std::vector<double> whole(static_cast<std::size_t>(kCount + 3));
        const DataFileRead one = readDataFile(file, whole.data(), kCount + 3, pool, layout);
        for (const std::int64_t part : {std::int64_t{1}, std::int64_t{999}, std::int64_t{40000}}) {
            std::vector<double> parts(whole.size());
            DataFileReader reader(file, pool, layout);
            for (std::int64_t at = 0; at < kCount + 3; at += part) {
                reader.read(parts.data() + at, std::min(part, kCount + 3 - at));
            }
            const DataFileRead got = reader.finish(kCount + 3);
            const std::string what =
                std::to_string(threads) + " threads, parts of " + std::to_string(part);
            EXPECT_EQ(got.found, one.found) << what;
            EXPECT_EQ(got.found, kCount + 1) << what;
            EXPECT_EQ(got.values.nonFinite.count, 1) << what;
            EXPECT_EQ(got.values.nonFinite.first, 40000) << what;
            EXPECT_EQ(got.values.outsideUnit.count, one.values.outsideUnit.count) << what;
            EXPECT_EQ(got.values.outsideUnit.first, 50000) << what;
            EXPECT_EQ(got.values.outsideUnit.firstValue, 1.5) << what;
            EXPECT_EQ(got.stop.head, "x") << what;
            EXPECT_EQ(got.stop.offset, static_cast<std::int64_t>(text.size() - 1)) << what;
            EXPECT_EQ(parts, whole) << what;
        }
    }
}

}  // namespace
}  // namespace tormil
