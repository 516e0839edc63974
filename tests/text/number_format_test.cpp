#include "text/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>
#include <cstdint>
#include <limits>
#include <string>

namespace tormil {
namespace {

std::string format(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

double fromBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

TEST(FormatReal, TableOfValues) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {2.5e5, "250000"},
        {2.5e6, "2.5e+006"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {-2.0, "-2"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.125, "0.125"},
        {1.0 / 3.0, "0.333333"},
        {-2.0 / 3.0, "-0.666667"},
        {1e100, "1e+100"},
        {1e-100, "1e-100"},
        {1e6, "1e+006"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+006"},
        {0.000123456, "0.000123456"},
        {0.30000000000000004, "0.3"},
        {100.0, "100"},
        {1.5e-300, "1.5e-300"},
        {1.7976931348623157e308, "1.79769e+308"},
        {4.9406564584124654e-324, "4.94066e-324"},
        {-0.000012345678, "-1.23457e-005"},
        // Halfway cases round away from zero, not to even.
        {123456.5, "123457"},
        {-123456.5, "-123457"},
        {1234565.0, "1.23457e+006"},
        {0.1234565, "0.123457"},
        // Rounding up carries into a new leading digit and may change form.
        {999999.5, "1e+006"},
        {999999.4, "999999"},
        {9.999995e-5, "0.0001"},
        {9.999994e-5, "9.99999e-005"},
        // The 17-digit string decides: 1.000065 is stored as
        // 1.00006499999999998..., whose 17 digits are 1.0000650000000000.
        {1.000065, "1.00007"},
        // The point after each number of digits, and the zeros trimmed in
        // each form.
        {1.23456, "1.23456"},
        {12.5, "12.5"},
        {1234.56, "1234.56"},
        {12345.6, "12345.6"},
        {98765.0, "98765"},
        {10.0, "10"},
        {-30.25, "-30.25"},
        {0.01, "0.01"},
        {-0.0012, "-0.0012"},
        {0.000100001, "0.000100001"},
        {1.2e10, "1.2e+010"},
        {-7e-7, "-7e-007"},
        {3.14159e20, "3.14159e+020"},
        {-1.00001e-10, "-1.00001e-010"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.value), c.text) << c.value;
    }
}

// Infinities keep their sign. The NaN with only the quiet bit in its
// fraction is the invalid operation's, -1.#IND with either sign bit; other
// NaNs are spelt from their bits.
TEST(FormatReal, NotFiniteValues) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), "1.#INF"},
        {-std::numeric_limits<double>::infinity(), "-1.#INF"},
        {fromBits(0xFFF8000000000000ull), "-1.#IND"},
        {fromBits(0x7FF8000000000000ull), "-1.#IND"},
        {fromBits(0x7FF8000000000001ull), "1.#QNAN"},
        {fromBits(0xFFF8000000000001ull), "-1.#QNAN"},
        {fromBits(0x7FFFFFFFFFFFFFFFull), "1.#QNAN"},
        {fromBits(0x7FF0000000000001ull), "1.#SNAN"},
        {fromBits(0xFFF4000000000000ull), "-1.#SNAN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.value), c.text) << std::hex << std::bit_cast<std::uint64_t>(c.value);
        char text[kMaxRealText];
        EXPECT_EQ(std::string(text, formatRealFromSeventeenDigits(c.value, text)), c.text);
    }
}

// The NaNs that the computation makes, made here at run time by the
// processor the tests run on (x86 sets their sign bit, ARM clears it): the
// invalid operations themselves, and their NaNs passed on by the operations
// of the forward pass and the update, negated too. Every one has no payload,
// which is what lets the writer give each the same text on every processor,
// and every one is written as x86 writes its own.
TEST(FormatReal, InvalidOperationsAreWrittenAsOnX86) {
    volatile double zero = 0.0;
    volatile double one = 1.0;
    volatile double infinity = std::numeric_limits<double>::infinity();
    const double zeroByZero = zero / zero;
    const double infinityLessInfinity = infinity - infinity;
    const double zeroByInfinity = zero * infinity;
    const struct {
        const char* what;
        double value;
    } cases[] = {
        {"0 / 0", zeroByZero},
        {"inf - inf", infinityLessInfinity},
        {"0 x inf", zeroByInfinity},
        {"inf x 0", infinity * zero},
        {"inf / inf", infinity / infinity},
        {"-0 / 0", (-2.0 * zero) / zero},
        {"(-2.0 x NaN) / T", (-2.0 * zeroByZero) / one},
        {"1.0 / (NaN + 1.0)", one / (zeroByZero + 1.0)},
        {"NaN x NaN", zeroByZero * infinityLessInfinity},
        {"NaN - 1.0", zeroByInfinity - one},
        {"1.0 - NaN", one - zeroByInfinity},
        {"-NaN", -zeroByZero},
        {"-NaN + NaN", -zeroByZero + infinityLessInfinity},
        {"NaN + -NaN", infinityLessInfinity + -zeroByZero},
    };
    for (const auto& c : cases) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(c.value);
        EXPECT_EQ(bits & ~(std::uint64_t{1} << 63), 0x7FF8000000000000ull)
            << c.what << ": " << std::hex << bits;
        EXPECT_EQ(format(c.value), "-1.#IND") << c.what;
    }
}

// formatReal's shortcuts against the plain seventeen-digit way, each value
// with both signs: random bit patterns over the whole range; random
// magnitudes between 1e-40 and 1e30, where the scaled six digits are used;
// decimal-looking values of up to seventeen digits; the values nearest to
// six-digit rounding boundaries (a seventh digit 5 and zeros, 999999.5 among
// them, whose rounding carries into a new leading digit) with their
// neighbours, where the shortcuts must step aside, and the values a little
// farther off on either side, where the scaled digits start to be trusted;
// powers of ten and of two with their neighbours, where the decimal exponent
// is found or the scaling changes.
TEST(FormatReal, ShortcutGivesTheSeventeenDigitBytes) {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values;
    const auto addWithNeighbours = [&values](double v, int steps) {
        double below = v;
        double above = v;
        for (int step = 0; step < steps; ++step) {
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
        }
    };
    for (int i = 0; i < 60000; ++i) {
        values.push_back(fromBits(next()));
        // A random significand with a binary exponent from 2^-133 to 2^100.
        values.push_back(fromBits((next() >> 12) | static_cast<std::uint64_t>(
                                                       1023 - 133 + next() % 234) << 52));
        // m x 10^k with m of 1 to 17 digits.
        const int digits = 1 + static_cast<int>(next() % 17);
        double m = static_cast<double>(next() % 100000000000000000u);
        for (int d = 17; d > digits; --d) {
            m = std::floor(m / 10);
        }
        values.push_back(m * std::pow(10.0, static_cast<int>(next() % 60) - 30));
        // (m + 0.5) x 10^k for six-digit m (999999 one time in eight), and
        // the doubles around it; then (m + 0.5 +- d) x 10^k for distances d
        // around the point where the scaled digits are trusted again.
        const double whole =
            next() % 8 == 0 ? 999999.0 : 100000 + static_cast<double>(next() % 900000);
        const double scale = std::pow(10.0, static_cast<int>(next() % 80) - 50);
        addWithNeighbours((whole + 0.5) * scale, 3);
        const double distance = (next() % 2 == 0 ? 1e-7 : 1e-9) * (1 + next() % 4) / 2;
        values.push_back((whole + 0.5 + distance) * scale);
        values.push_back((whole + 0.5 - distance) * scale);
    }
    for (int k = -330; k <= 310; ++k) {
        addWithNeighbours(std::pow(10.0, k), 4);
    }
    for (int k = -1074; k <= 1023; ++k) {
        addWithNeighbours(std::ldexp(1.0, k), 3);
    }
    for (const double v : values) {
        for (const double signed_v : {v, -v}) {
            char fast[kMaxRealText];
            char exact[kMaxRealText];
            ASSERT_EQ(std::string(fast, formatReal(signed_v, fast)),
                      std::string(exact, formatRealFromSeventeenDigits(signed_v, exact)))
                << std::bit_cast<std::uint64_t>(signed_v);
        }
    }
}

TEST(FormatInt, Values) {
    const std::int32_t values[] = {0, 7, -7, 2147483647, -2147483647 - 1};
    const char* texts[] = {"0", "7", "-7", "2147483647", "-2147483648"};
    for (int i = 0; i < 5; ++i) {
        char text[16];
        EXPECT_EQ(std::string(text, formatInt(values[i], text)), texts[i]);
    }
}

}  // namespace
}  // namespace tormil
