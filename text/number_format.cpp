#include "text/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "text/exact_powers_of_ten.h"

namespace tormil {
namespace {

std::size_t copyText(const char* text, char* out) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

std::size_t formatNonFinite(double v, char* out) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t quietBit = std::uint64_t{1} << 51;
    // The invalid operation's NaN: its sign is the processor's, not the
    // computation's, so it is not written.
    if (fraction == quietBit) {
        return copyText("-1.#IND", out);
    }
    std::size_t n = 0;
    if (negative) {
        out[n++] = '-';
    }
    if (fraction == 0) {
        return n + copyText("1.#INF", out + n);
    }
    return n + copyText((fraction & quietBit) ? "1.#QNAN" : "1.#SNAN", out + n);
}

// The value's first seventeen significant digits as v correctly rounded to
// seventeen digits gives them, its decimal exponent and its sign.
struct Digits {
    char digits[17];
    int exponent = 0;
    bool negative = false;
};

Digits seventeenDigits(double v) {
    // "d.dddddddddddddddde[+-]XXX"
    Digits d;
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 16);
    const char* p = sci;
    d.negative = *p == '-';
    if (d.negative) {
        ++p;
    }
    d.digits[0] = p[0];
    std::memcpy(d.digits + 1, p + 2, 16);
    p += 18;  // at 'e'
    std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exponent);
    return d;
}

// The shortest digits that read back as v (padded with zeros to seventeen)
// round to the same six digits as the seventeen correctly rounded ones
// unless a six-digit rounding boundary (a seventh digit 5 followed by zeros)
// lies between the two. Both are within 17 units of the seventeenth digit of
// v (half an ulp is at most 11.2 of them, the rounding to seventeen digits
// 5), so when the digits after the sixth are more than 50 units away from
// that boundary the shortest digits serve, and they cost a third as much.
bool shortestDigits(double v, Digits& d) {
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    const char* p = sci;
    d.negative = *p == '-';
    if (d.negative) {
        ++p;
    }
    int n = 0;
    d.digits[n++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e') {
            d.digits[n++] = *p++;
        }
    }
    while (n < 17) {
        d.digits[n++] = '0';
    }
    std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exponent);
    std::uint64_t tail = 0;
    for (int i = 6; i < 17; ++i) {
        tail = tail * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
    }
    constexpr std::uint64_t kBoundary = 50000000000;
    constexpr std::uint64_t kMargin = 50;
    return tail + kMargin < kBoundary || tail > kBoundary + kMargin;
}

// Stores the eight bytes of w at out, the lowest first: one store where the
// processor is little-endian, and the same bytes everywhere.
void storeWord(char* out, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &w, sizeof w);
    } else {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<char>(w >> (8 * i));
        }
    }
}

// The text of the bytes 0 to 5 of a word of digit values.
constexpr std::uint64_t kDigitZeros = 0x303030303030u;

// Lays out six significant digits, given as their values (0 to 9) in the
// bytes 0 to 5 of digits, the first, never zero, in the lowest, with decimal
// exponent `exponent`, in the fixed or the exponent form.
std::size_t layOut(std::uint64_t digits, int exponent, bool negative, char* out) {
    // The index of the last significant digit kept after trimming zeros: the
    // zero bytes at the top of the six, of which the first is not one.
    const int last = 5 - std::countl_zero(digits << 16) / 8;
    const std::uint64_t text = digits + kDigitZeros;

    std::size_t n = 0;
    if (negative) {
        out[n++] = '-';
    }
    // The forms below store whole words and then count only the bytes that
    // belong, which keeps them free of branches and loops on the number of
    // digits; out has room for the longest (a sign, eight bytes, the
    // exponent's five).
    if (exponent < -4 || exponent >= 6) {
        // d.ddddd
        storeWord(out + n, (text & 0xFF) | (std::uint64_t{'.'} << 8) | ((text >> 8) << 16));
        n += last > 0 ? static_cast<std::size_t>(last) + 2 : 1;
        // A double's decimal exponent is at most 324 in magnitude: always
        // three digits.
        const int magnitude = exponent < 0 ? -exponent : exponent;
        const char tail[5] = {'e', exponent < 0 ? '-' : '+',
                              static_cast<char>('0' + magnitude / 100),
                              static_cast<char>('0' + magnitude / 10 % 10),
                              static_cast<char>('0' + magnitude % 10)};
        std::memcpy(out + n, tail, 5);
        return n + 5;
    }
    if (exponent >= 0) {
        // The point after the first exponent + 1 digits (all six: the point
        // lands after them, where it is not counted).
        const int shift = 8 * (exponent + 1);
        const std::uint64_t before = (std::uint64_t{1} << shift) - 1;
        storeWord(out + n, (text & before) | (std::uint64_t{'.'} << shift) |
                               ((text >> shift) << (shift + 8)));
        return n + static_cast<std::size_t>(last > exponent ? last + 2 : exponent + 1);
    }
    // 0.ddd to 0.000ddd: "0.000" and then the digits over the zeros that are
    // not wanted.
    std::memcpy(out + n, "0.000", 5);
    n += static_cast<std::size_t>(1 - exponent);
    storeWord(out + n, text);
    return n + static_cast<std::size_t>(last) + 1;
}

std::size_t formatDigits(const Digits& d, char* out) {
    const char* const digits = d.digits;
    int exponent = d.exponent;
    // Half-up rounding of the 17-digit string to six digits.
    char kept[6];
    std::memcpy(kept, digits, 6);
    if (digits[6] >= '5') {
        int i = 5;
        while (i >= 0 && kept[i] == '9') {
            kept[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++kept[i];
        } else {
            kept[0] = '1';
            ++exponent;
        }
    }
    std::uint64_t values = 0;
    for (int i = 0; i < 6; ++i) {
        values |= static_cast<std::uint64_t>(kept[i] - '0') << (8 * i);
    }
    return layOut(values, exponent, d.negative, out);
}

// x times 10^k for -22 <= k <= 44, with relative error below 2.3e-16: one
// rounding for k <= 22, two beyond.
double timesPowerOfTen(double x, int k) {
    constexpr int most = kMostExactPowerOfTen;
    if (k < 0) {
        return x / kExactPowersOfTen[-k];
    }
    if (k <= most) {
        return x * kExactPowersOfTen[k];
    }
    return (x * kExactPowersOfTen[k - most]) * kExactPowersOfTen[most];
}

// Decimal exponents of the magnitudes the direct way takes; beyond them the
// scaling would need powers of ten that are not doubles.
constexpr int kDirectMinExponent = -38;
constexpr int kDirectMaxExponent = 26;

// Finds the six digits of a positive normal magnitude without a digit
// string. With E the decimal exponent, m = magnitude x 10^(5 - E) lies in
// [1e5, 1e6) and is within 2.3e-10 of the exact scaled value (relative error
// 2.3e-16); the seventeen-digit string, scaled alike, is within 5e-12 of that
// value, since its seventeenth digit is the eleventh after m's point. The
// half-up rounding of the string to six digits is floor(string + 0.5), which
// changes only at half-integers, so whenever m's fraction is farther than
// kHalfwayMargin from 0.5 the string and m round alike. Closer than that
// (about one value in five million) the exact way decides. Returns false
// when it cannot answer.
constexpr double kHalfwayMargin = 1e-7;

// The decimal digits of v < 10^6, six of them with zeros in front, as values
// in the bytes 0 to 5 of the result, the first in the lowest. All at once in
// one word: v as two halves of four digits (the first two zero) in 32-bit
// lanes, each split into hundreds and the rest in 16-bit lanes, each of those
// into tens and units in bytes. Each split is a division by a constant as a
// multiplication and a shift (x 10486 >> 20 is x / 100 for x < 10^4, x 103 >>
// 10 is x / 10 for x < 100), whose lanes' products never reach the next lane's
// bits that are kept.
std::uint64_t sixDigitValues(std::uint32_t v) {
    std::uint64_t x = v / 10000 | static_cast<std::uint64_t>(v % 10000) << 32;
    std::uint64_t y = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
    x = y | ((x - y * 100) << 16);
    y = ((x * 103) >> 10) & 0x000F000F000F000Fu;
    x = y | ((x - y * 10) << 8);
    return x >> 16;  // the two leading zeros dropped
}

bool directSixDigits(double magnitude, std::uint64_t& digits, int& exponent) {
    const int binaryExponent =
        static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
    // floor(binaryExponent x log10(2)) (78913 / 2^18 is log10(2) closely
    // enough for every double's exponent): the decimal exponent or one less.
    int e = (binaryExponent * 78913) >> 18;
    if (e < kDirectMinExponent || e > kDirectMaxExponent) {
        return false;
    }
    double m = timesPowerOfTen(magnitude, 5 - e);
    if (m < 1e5) {
        --e;
        m = timesPowerOfTen(magnitude, 5 - e);
    } else if (m >= 1e6) {
        ++e;
        m = timesPowerOfTen(magnitude, 5 - e);
    }
    // A value within rounding error of a power of ten may still land just
    // outside; the exact way knows which side it is on.
    if (!(m >= 1e5 && m < 1e6)) {
        return false;
    }
    std::int32_t whole = static_cast<std::int32_t>(m);
    const double fraction = m - static_cast<double>(whole);  // exact
    if (std::fabs(fraction - 0.5) <= kHalfwayMargin) {
        return false;
    }
    if (fraction > 0.5) {
        ++whole;
        if (whole == 1000000) {
            whole = 100000;
            ++e;
        }
    }
    digits = sixDigitValues(static_cast<std::uint32_t>(whole));
    exponent = e;
    return true;
}

}  // namespace

std::size_t formatReal(double v, char* out) {
    if (v != v || v - v != 0.0) {
        return formatNonFinite(v, out);
    }
    if (v == 0.0) {
        out[0] = '0';
        return 1;
    }
    const bool negative = v < 0.0;
    std::uint64_t digits = 0;
    int exponent = 0;
    if (directSixDigits(negative ? -v : v, digits, exponent)) {
        return layOut(digits, exponent, negative, out);
    }
    // Below the normal range an ulp is no longer small beside the digits.
    Digits d;
    if (std::fabs(v) < std::numeric_limits<double>::min() || !shortestDigits(v, d)) {
        d = seventeenDigits(v);
    }
    return formatDigits(d, out);
}

std::size_t formatRealFromSeventeenDigits(double v, char* out) {
    if (v != v || v - v != 0.0) {
        return formatNonFinite(v, out);
    }
    if (v == 0.0) {
        out[0] = '0';
        return 1;
    }
    return formatDigits(seventeenDigits(v), out);
}

std::size_t formatInt(std::int64_t v, char* out) {
    return static_cast<std::size_t>(std::to_chars(out, out + kMaxIntText, v).ptr - out);
}

std::string intText(std::int64_t v) {
    char text[kMaxIntText];
    return std::string(text, formatInt(v, text));
}

void appendRow(std::string& out, const double* values, std::size_t count) {
    char number[kMaxRealText];
    for (std::size_t c = 0; c < count; ++c) {
        out.append(number, formatReal(values[c], number));
        out += c + 1 < count ? '\t' : '\n';
    }
}

}  // namespace tormil
