#include "text/decimal_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/short_texts.h"

namespace tormil {
namespace {

// Destinations start as a NaN with a payload no conversion produces, so a
// store where from_chars stores nothing, or the reverse, shows.
constexpr std::uint64_t kUntouched = 0x7FF4DEADBEEF0001u;

// What one conversion did: the bits left in the destination, how many
// characters it took, its error code.
struct Outcome {
    std::uint64_t bits;
    std::ptrdiff_t taken;
    std::errc ec;
    bool operator==(const Outcome&) const = default;
};

std::string printable(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string show(const Outcome& o) {
    return "bits " + std::to_string(o.bits) + ", took " + std::to_string(o.taken) + ", error " +
           std::to_string(static_cast<int>(o.ec));
}

// parseReal is from_chars in value bits, end and error; the quick path, when
// it takes a text, agrees with from_chars; when it refuses, it touches
// nothing. Each conversion gets the text at the very end of its allocation,
// so that a read past the end is caught by the address sanitizer. Returns
// whether the quick path took the text. Checked by hand rather than with a
// trace per text, which would cost more than the conversions.
bool expectSameAsFromChars(std::string_view text) {
    constexpr std::size_t kRoom = 256;
    static const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kRoom);
    if (text.size() > kRoom) {
        ADD_FAILURE() << "text longer than the test's buffer: " << printable(text);
        return false;
    }
    char* const first = buffer.get() + (kRoom - text.size());
    const char* const last = buffer.get() + kRoom;
    std::memcpy(first, text.data(), text.size());

    double value = std::bit_cast<double>(kUntouched);
    const auto reference = std::from_chars(first, last, value, std::chars_format::general);
    const Outcome expected{std::bit_cast<std::uint64_t>(value), reference.ptr - first,
                           reference.ec};

    value = std::bit_cast<double>(kUntouched);
    const auto ours = parseReal(first, last, value);
    const Outcome got{std::bit_cast<std::uint64_t>(value), ours.ptr - first, ours.ec};
    if (!(got == expected)) {
        ADD_FAILURE() << "parseReal " << printable(text) << ": " << show(got)
                      << "; from_chars: " << show(expected);
    }

    value = std::bit_cast<double>(kUntouched);
    const char* end = nullptr;
    bool quick = parseShortDecimal(first, last, value, end);
    const Outcome quickly{std::bit_cast<std::uint64_t>(value), end == nullptr ? -1 : end - first,
                          std::errc()};
    const Outcome untouched{kUntouched, -1, std::errc()};
    if (quick ? !(quickly == expected) : !(quickly == untouched)) {
        ADD_FAILURE() << "parseShortDecimal " << printable(text) << (quick ? " took" : " refused")
                      << ": " << show(quickly) << "; from_chars: " << show(expected);
    }
    return quick;
}

// The same text with more bytes after it, as in a buffer of a whole file:
// the quick path then reads the words after the number at once, and what
// those bytes are must change nothing it does not read as from_chars does.
bool expectSameAsFromCharsFollowedBy(std::string_view text, std::string_view after) {
    std::string whole(text);
    whole += after;
    return expectSameAsFromChars(whole);
}

// Every number is followed by each of these: white space of the data files,
// characters that end a number, characters that may continue it (an exponent,
// a second point, a sign after the digits) and nothing at all (the end of the
// buffer).
const std::vector<std::string> kTerminators = {"",   " ",  "\t", "\n", "\r\n", "e",  "E",
                                               "e5", "E-3", "e+", "x",  ".",   ".5", "-",
                                               "+",  "0x", "inf", ","};

// Numbers at the edges of the quick path, and texts from_chars reads in ways
// of its own.
const std::vector<std::string> kEdgeNumbers = {
    // 2^53 and its neighbours as integers, with a point and with zeros in front.
    "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740994",
    "-9007199254740992", "-9007199254740993", "900719925474099.2", "900719925474099.3",
    "0.9007199254740992", "0.9007199254740993", "00009007199254740992", "09007199254740993",
    // 15, 16, 17, 19 and 20 significant digits.
    "123456789012345", "0.123456789012345", "1234567890123456", "9999999999999999",
    "12345678901234567", "1.2345678901234567", "1234567890123456789", "9999999999999999999",
    "12345678901234567890", "18446744073709551615", "18446744073709551616",
    "99999999999999999999", "0.18446744073709551617",
    // 22 and 23 digits after the point, and as many in front of it.
    "0.0000000000000000000001", "0.00000000000000000000001", "0.0000000000000000000009",
    "1.2345678901234567890123", "0.1234567890123456789012", "4.9406564584124654",
    "1000000000000000000000", "10000000000000000000000", "4000000000000000000000.",
    // Zeros and signs.
    "0", "-0", "0.", "-0.", "-0.0", "0.0", ".0", "-.0", "00000", "-00000.00000",
    "0.000000000000000000000000000000", "-0.000000000000000000000000000000",
    "0000000000000000000000000000001", "0.0000000000000000000000000000001",
    "-000000000000000000000.5",
    // Points.
    ".5", "5.", "-.5", "-5.", ".", "-.", "-", "", "1.2.3", "1..2", "..5", "12.34.56",
    // Signs and words from_chars reads or refuses by rules of its own.
    "+1", "--1", "-+1", "inf", "-inf", "INFINITY", "nan", "-nan", "nan(123)", "e5", "x",
    "0x10", "1e5", "1E5", "1e", "1e+", "1e-400", "1e400", "-1e-400", "2.5e-324",
    // Typical data.
    "0.501043", "-0.26133", "0.000529392", "-12.3456", "123456", "0.1", "0.2", "0.3",
    "3.0000000000000004", "0.30000000000000004", "8.5", "-1", "1",
};

// What may follow a number in a buffer that holds more of the file: more
// numbers, digits that would lengthen it, exponent marks and points.
const std::vector<std::string> kFillers = {
    "\t0.25\t0.25\t0.25\t0.25\t0.25", "01234567890123456789012345", "e5e5e5e5e5e5e5e5e5e5e5e5e5",
    ".5.5.5.5.5.5.5.5.5.5.5.5.5", "                          ", "-1-1-1-1-1-1-1-1-1-1-1-1-1",
};

TEST(DecimalParse, EdgeNumbersWithEveryTerminatorMatchFromChars) {
    for (const std::string& number : kEdgeNumbers) {
        for (const std::string& terminator : kTerminators) {
            expectSameAsFromChars(number + terminator);
            for (const std::string& filler : kFillers) {
                expectSameAsFromCharsFollowedBy(number + terminator, filler);
            }
        }
    }
}

// Which texts the quick path takes matters for speed only, but a path that
// took nothing would make the comparisons above prove nothing about it.
TEST(DecimalParse, QuickPathTakesShortPlainDecimalsAndLeavesTheRest) {
    struct Case {
        const char* text;
        bool quick;
    };
    const Case cases[] = {
        {"0.501043\t", true},
        {"-0.26133 ", true},
        {"0.000529392\n", true},
        {"9007199254740992", true},
        {"9007199254740993", false},
        {"0.0000000000000000000001", true},  // 10^-22, zeros in front not counted
        {"0.00000000000000000000001", false},
        {"0.0000000000000000000000", true},  // zero at any scale
        {"-0.000000000000000000000000000000", true},
        {"0000000000000000000000000000001.5", true},
        {"1234567890123456.7", false},  // above 2^53
        {"123456789012345.67", false},
        {"1234567890123.456", true},
        {"1234567890123456789", false},  // above 2^53
        {"-0.0", true},
        {"5.", true},
        {".5", true},
        {"1.2.3", true},
        {"1e5", false},
        {"1E5", false},
        {"1e", false},  // from_chars decides whether an exponent follows
        {"inf", false},
        {"+1", false},
        {".", false},
        {"-", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.text));
        EXPECT_EQ(expectSameAsFromChars(c.text), c.quick);
        // With a file's worth of bytes after it, by the one-pass reading
        // where it is short enough.
        EXPECT_EQ(expectSameAsFromCharsFollowedBy(c.text, kFillers[0]), c.quick);
    }
}

// The one pass over a word or two: the digits around the point as one
// number, how many follow the point, and where the number ends; nothing for
// what it leaves to the longer way. Every text has the seventeen bytes after
// it that the pass may read.
TEST(DecimalParse, JoinedDigitsAcrossThePoint) {
    struct Case {
        const char* text;
        std::int64_t m;          // -1: left to the longer way
        std::ptrdiff_t fraction;
        std::ptrdiff_t end;
    };
    const Case cases[] = {
        {"0.501043\t", 501043, 6, 8},
        {"26133 ", 26133, 0, 5},
        {"1234567.\n", 1234567, 0, 8},
        {".5\t", 5, 1, 2},
        {"5.\t", 5, 0, 2},
        {"0.00052939\t", 52939, 8, 10},          // a run that fills the first word
        {"1234567.89012345 ", 123456789012345, 8, 16},  // fifteen digits, the most
        {"1234567.890123456 ", -1, 0, 0},         // sixteen
        {"12345678.5 ", -1, 0, 0},                // eight before the point
        {"1.5e3 ", -1, 0, 0},                     // an exponent mark after the digits
        {"1.e3 ", -1, 0, 0},
        {"7E ", -1, 0, 0},
        {". ", -1, 0, 0},                         // no digit
        {"x ", -1, 0, 0},
        {"1.2.3 ", 12, 1, 3},                     // the second point ends it
        {"00.50 ", 50, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text(c.text);
        text.append(decimal_detail::kJoinedBytes, ' ');
        std::uint64_t m = 0;
        std::ptrdiff_t fraction = 0;
        const char* const end = decimal_detail::joinedDecimal(text.data(), m, fraction);
        if (c.m < 0) {
            EXPECT_EQ(end, nullptr);
            continue;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(m, static_cast<std::uint64_t>(c.m));
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(end - text.data(), c.end);
    }
}

// Texts shaped like data files' numbers: a sign or none, zeros in front,
// 1 to 20 digits with the point anywhere or nowhere, zeros behind, and one of
// the terminators.
void randomDecimal(std::mt19937_64& g, std::string& text) {
    text.clear();
    if (g() % 2 == 0) {
        text += '-';
    }
    const int leadingZeros = g() % 4 == 0 ? static_cast<int>(g() % 24) : 0;
    const int digits = 1 + static_cast<int>(g() % 20);
    const int trailingZeros = g() % 4 == 0 ? static_cast<int>(g() % 8) : 0;
    const int total = leadingZeros + digits + trailingZeros;
    // Positions 0..total put the point before that digit; total + 1: none.
    const int point = static_cast<int>(g() % static_cast<std::uint64_t>(total + 2));
    for (int i = 0; i < total; ++i) {
        if (i == point) {
            text += '.';
        }
        if (i < leadingZeros || i >= leadingZeros + digits) {
            text += '0';
        } else {
            text += static_cast<char>('0' + g() % 10);
        }
    }
    if (point == total) {
        text += '.';
    }
    text += kTerminators[g() % kTerminators.size()];
}

TEST(DecimalParse, RandomDecimalsMatchFromChars) {
    std::mt19937_64 g(20251222);
    constexpr int kTexts = 1000000;
    int quick = 0;
    std::string text;
    for (int i = 0; i < kTexts; ++i) {
        randomDecimal(g, text);
        quick += (i % 2 == 0 ? expectSameAsFromChars(text)
                             : expectSameAsFromCharsFollowedBy(
                                   text, kFillers[g() % kFillers.size()]))
                     ? 1
                     : 0;
        if (HasFailure()) {
            break;
        }
    }
    // Roughly half have few enough digits; far fewer would mean the quick
    // path lost most of what it is for.
    EXPECT_GT(quick, kTexts / 4);
}

// Random doubles as programs print them: six significant digits, as the data
// files have them, and 15 and 17, the round-trip widths, over magnitudes from
// 1e-30 to 1e30 and random bit patterns (subnormals, infinities, NaNs).
TEST(DecimalParse, PrintedDoublesMatchFromChars) {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    constexpr int kValues = 200000;
    const char* const formats[] = {"%.6g", "%.15g", "%.17g"};
    for (int i = 0; i < kValues; ++i) {
        const double scale = std::pow(10.0, static_cast<int>(g() % 61) - 30);
        const double values[] = {mantissa(g) * scale, std::bit_cast<double>(g())};
        for (const double v : values) {
            for (const char* format : formats) {
                char text[96];
                const int n = std::snprintf(text, sizeof text, format, v);
                const std::string& terminator = kTerminators[g() % kTerminators.size()];
                std::memcpy(text + n, terminator.data(), terminator.size());
                expectSameAsFromChars(std::string_view(text, n + terminator.size()));
            }
        }
        if (HasFailure()) {
            break;
        }
    }
}

// The data files' own numbers: every "%.6g" printing in fixed notation goes
// the quick way, with the value from_chars gives.
TEST(DecimalParse, SixDigitDataNumbersAllGoTheQuickWay) {
    std::mt19937_64 g(11);
    for (int i = 0; i < 200000; ++i) {
        const std::string text = testing::sixDigitDataText(g);
        ASSERT_TRUE(expectSameAsFromChars(text)) << text;
        ASSERT_TRUE(expectSameAsFromCharsFollowedBy(text, kFillers[0])) << text;
    }
}

// Every short text over the characters that matter, so that each order of
// sign, digits, points and exponent marks is met at every length up to five.
TEST(DecimalParse, AllShortTextsMatchFromChars) {
    const std::string alphabet = "-.05e9 ";
    for (int length = 1; length <= 5; ++length) {
        testing::forEachTextOfLength(alphabet, length, [&](const std::string& text) {
            expectSameAsFromChars(text);
            for (const std::string& filler : kFillers) {
                expectSameAsFromCharsFollowedBy(text, filler);
            }
        });
        ASSERT_FALSE(HasFailure());
    }
}

}  // namespace
}  // namespace tormil
