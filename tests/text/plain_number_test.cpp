#include "text/plain_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/short_texts.h"

namespace tormil {
namespace {

// A destination starts as a NaN with a payload no conversion produces, so a
// store where there should be none shows.
constexpr std::uint64_t kUntouched = 0x7FF4DEADBEEF0001u;

// The reader's window: the text, then zeros that belong to no token, as
// many as the reader keeps after a window.
constexpr std::size_t kZeros = 64;

// plainNumberAhead against plainNumber for text at the start of such a
// window: where the quick one takes the token, the same end and the same
// bits; where it does not, the destination untouched. Returns whether it
// took the token.
bool expectAheadAgrees(std::string_view text) {
    std::vector<char> window(text.begin(), text.end());
    window.resize(text.size() + kZeros, '\0');
    static_assert(kPlainNumberAhead <= kZeros);
    const char* const p = window.data();
    const char* const limit = p + window.size();

    double expected = std::bit_cast<double>(kUntouched);
    const char* const expectedEnd = plainNumber(p, limit, expected);
    double got = std::bit_cast<double>(kUntouched);
    const char* const end = plainNumberAhead(p, got);
    if (end == nullptr) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), kUntouched) << "refused \"" << text << "\"";
        return false;
    }
    EXPECT_EQ(end, expectedEnd) << "\"" << text << "\"";
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
        << "\"" << text << "\"";
    return true;
}

// Tokens at the edges of the one-pass reading, each with every ending:
// white space, characters that continue or spoil a number, and the zeros of
// the window's end.
TEST(PlainNumberAhead, TakesOnlyWhatPlainNumberTakesAlike) {
    struct Case {
        const char* token;
        bool ahead;  // taken when white space follows
    };
    const Case cases[] = {
        {"0.501043", true},
        {"-0.26133", true},
        {"0.000529392", true},
        {"-0", true},
        {"-0.0", true},
        {"5.", true},
        {".5", true},
        {"-.5", true},
        {"-5.", true},
        {"1234567", true},               // seven digits without a point, the most
        {"1234567.", true},
        {"1234567.89012345", true},
        {"1234567.890123456", false},    // sixteen
        {"12345678", false},             // a run that fills the first word
        {"123456789012345", false},
        {"12345678.5", false},
        {"9007199254740993", false},
        {"1.2.3", false},                // ends at a point, not white space
        {"1e5", false},
        {"1.e3", false},
        {"1E", false},
        {".", false},
        {"-", false},
        {"-.", false},
        {"--1", false},
        {"-+1", false},
        {"+1", false},
        {"inf", false},
        {"nan", false},
        {"0x10", false},
        {"1,5", false},
    };
    const std::vector<std::string> endings = {" ", "\t", "\n", "\r\n", "\v", "\f"};
    const std::vector<std::string> spoilers = {"", "e", "E5", "x", ".", ".5", "-", "+", ","};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        for (const std::string& ending : endings) {
            EXPECT_EQ(expectAheadAgrees(std::string(c.token) + ending + "0.25\t0.25\t0.25"),
                      c.ahead);
        }
        for (const std::string& spoiler : spoilers) {
            // A token that runs into the zeros or into what is not white
            // space is never the quick one's.
            EXPECT_FALSE(expectAheadAgrees(std::string(c.token) + spoiler));
        }
    }
}

// Every short text over the characters that matter, each order of sign,
// digits, points, exponent marks and white space up to six characters.
TEST(PlainNumberAhead, AllShortTextsAgree) {
    const std::string alphabet = "-.05e9 \t+";
    for (int length = 1; length <= 6; ++length) {
        testing::forEachTextOfLength(alphabet, length, [&](const std::string& text) {
            expectAheadAgrees(text);
            expectAheadAgrees(text + "\t1");
        });
        ASSERT_FALSE(HasFailure());
    }
}

// Doubles as data files print them, six significant digits and the
// round-trip widths: the same bits as plainNumber, and every six-digit one
// in fixed notation goes the quick way, which is what it is for.
TEST(PlainNumberAhead, PrintedDoublesAgreeAndSixDigitsGoTheQuickWay) {
    std::mt19937_64 g(25);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int i = 0; i < 200000; ++i) {
        const std::string text = testing::sixDigitDataText(g);
        ASSERT_TRUE(expectAheadAgrees(text)) << text;
        const double wide = mantissa(g) * std::pow(10.0, static_cast<int>(g() % 41) - 20);
        for (const char* format : {"%.15g\n", "%.17g\n"}) {
            char wideText[64];
            std::snprintf(wideText, sizeof wideText, format, wide);
            expectAheadAgrees(wideText);
        }
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace tormil
