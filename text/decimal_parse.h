#pragma once

// Reading a double from text, as std::from_chars(first, last, value,
// std::chars_format::general) reads it, only faster for the numbers data files
// are full of: short plain decimals such as 0.501043, -0.26133 or 0.000529392.
//
// What parseReal guarantees: for every input it returns the same end pointer
// and the same error code as that from_chars call, stores the same bits of
// value when that call stores, and leaves value untouched when it does not.
// It is that call for every text it does not convert itself.
//
// Why the quick conversion is exact: an optional '-', digits with at most one
// '.', no exponent. With m the integer of the digits and k minus the number of
// digits after the point, the text is m * 10^k. When m <= 2^53, m is a double
// exactly; when also -22 <= k, 10^-k is a double exactly (5^22 < 2^53). Then
// m / 10^-k is one IEEE division of two exact operands, so it is the correctly
// rounded value of m * 10^k, which is what from_chars gives, and m = 0 gives
// zero with the text's sign at any k. Anything else is left to from_chars:
// more than 19 significant digits, more than 22 after the point, m above
// 2^53, an 'e' or 'E' after the digits (from_chars may read an exponent
// there), "inf", "nan", a lone '.' or '-', a leading '+' or no digit at all.
//
// Most such texts are read in one pass over a word or two: where seventeen
// bytes or more follow the sign, the digits around the point are read as one
// run with the point dropped from the word (joinedDecimal); they give the
// same m and k, so the same division.
//
// Where from_chars stops on such a text: after the last digit, or after the
// point when no digit follows it ("5." is read whole, ".5" too); a second
// point ends the number ("1.2.3" is read as 1.2).
//
// Both are inline because the readers call them once per number in their
// innermost loops, where a call would cost about as much as the conversion.

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "text/exact_powers_of_ten.h"

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != -1
#error "the quick decimal conversion needs each double operation rounded to double (no x87)"
#endif

namespace tormil {

namespace decimal_detail {

inline constexpr std::uint64_t kIntegerPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
};
inline constexpr std::ptrdiff_t kMostFractionDigits = kMostExactPowerOfTen;
// At most this many significant digits never overflow the 64-bit integer.
inline constexpr std::ptrdiff_t kMostDigits = 19;
inline constexpr std::uint64_t kMostExactInteger = std::uint64_t{1} << 53;

inline bool isDecimalDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The number of leading bytes of the eight in w (the first in its lowest
// byte) that are decimal digits. Subtracting '0' from each byte sets the top
// bit of the bytes below '0', adding 0x46 sets it for those above '9'; a
// borrow or carry across bytes only starts at such a byte, so everything up
// to the first one that is not a digit is exact.
inline int leadingDigits(std::uint64_t w) {
    const std::uint64_t notDigit =
        ((w - '0' * kEachByte) | (w + 0x46 * kEachByte)) & (0x80 * kEachByte);
    return notDigit == 0 ? 8 : std::countr_zero(notDigit) >> 3;
}

// The value of the n leading digits of w, 0 <= n <= 8: the digits are moved to
// the top bytes so that the empty places count as leading zeros, then pairs
// of digits, quadruples and the two halves are combined with multiplications
// whose parts never overlap.
inline std::uint64_t leadingDigitsValue(std::uint64_t w, int n) {
    std::uint64_t d = w - '0' * kEachByte;
    // In two steps, as a shift by 64 (n = 0, no digit) is undefined.
    d = (d << 4 * (8 - n)) << 4 * (8 - n);
    d = d * 10 + (d >> 8);
    constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
    d = ((d & kPairs) * (100 + (std::uint64_t{1000000} << 32)) +
         ((d >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32))) >>
        32;
    return d & 0xFFFFFFFFu;
}

// Reads the run of decimal digits at p into m (m = m * 10 + digit each,
// modulo 2^64) and returns its end. Eight bytes at a time where they are
// there, so that the run's length costs no branch per digit.
inline const char* digitRun(const char* p, const char* last, std::uint64_t& m) {
    if constexpr (std::endian::native == std::endian::little) {
        while (last - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const int n = leadingDigits(w);
            m = m * kIntegerPowersOfTen[n] + leadingDigitsValue(w, n);
            p += n;
            if (n < 8) {
                return p;
            }
        }
    }
    for (; p != last && isDecimalDigit(*p); ++p) {
        m = m * 10 + static_cast<unsigned>(*p - '0');
    }
    return p;
}

// The digits of [first, last), digits with at most one point, from the first
// nonzero one on.
inline std::ptrdiff_t significantDigits(const char* first, const char* last) {
    while (first != last && (*first == '0' || *first == '.')) {
        ++first;
    }
    std::ptrdiff_t n = 0;
    for (; first != last; ++first) {
        n += *first != '.';
    }
    return n;
}

// Bytes joinedDecimal may read after the digits' start.
inline constexpr std::ptrdiff_t kJoinedBytes = 17;

// The common case in one pass over at most seventeen bytes at p (all of them
// there to read, and p past the sign): at most fifteen digits and at most one
// point among the first nine bytes. With the point at n1 (n1 digits before
// it), the eight bytes from p with byte n1 dropped hold the digits alone, so
// their run is read as one number; a run that fills the word goes on at
// p + 9. Stores m and the number of digits after the point, and returns the
// end (the first byte that is neither digit nor that point); nullptr for any
// other text (no digit, a longer run, an exponent mark after the digits),
// which the longer way then reads. Here m < 10^15, an exact double.
inline const char* joinedDecimal(const char* p, std::uint64_t& m, std::ptrdiff_t& fraction) {
    std::uint64_t w1;
    std::memcpy(&w1, p, sizeof w1);
    const int n1 = leadingDigits(w1);
    if (n1 == 8) {
        return nullptr;
    }
    std::ptrdiff_t digits = n1;
    const char* after = p + n1;
    if (*after == '.') {
        std::uint64_t w2;
        std::memcpy(&w2, p + 1, sizeof w2);
        // n1 < 8, so the shift stays inside the word.
        const std::uint64_t before = (std::uint64_t{1} << (8 * n1)) - 1;
        const std::uint64_t joined = (w1 & before) | (w2 & ~before);
        const int run = leadingDigits(joined);
        m = leadingDigitsValue(joined, run);
        digits = run;
        if (run == 8) {
            std::uint64_t w3;
            std::memcpy(&w3, p + 9, sizeof w3);
            const int more = leadingDigits(w3);
            if (more == 8) {
                return nullptr;
            }
            m = m * kIntegerPowersOfTen[more] + leadingDigitsValue(w3, more);
            digits += more;
        }
        fraction = digits - n1;
        after = p + digits + 1;
    } else {
        m = leadingDigitsValue(w1, n1);
        fraction = 0;
    }
    if (digits == 0 || *after == 'e' || *after == 'E') {
        return nullptr;
    }
    return after;
}

// m x 10^-fraction, negated when negative: one division of two exact
// doubles (m < 2^53, fraction <= 22), so the correctly rounded value.
inline double shortDecimalValue(std::uint64_t m, std::ptrdiff_t fraction, bool negative) {
    double magnitude = static_cast<double>(static_cast<std::int64_t>(m));
    if (fraction != 0) {
        magnitude = magnitude / kExactPowersOfTen[fraction];
    }
    return negative ? -magnitude : magnitude;
}

}  // namespace decimal_detail

// Converts [first, last) when it starts with a plain short decimal as above,
// storing its value and setting end just past it; returns false, with value
// and end untouched, for every other text.
inline bool parseShortDecimal(const char* first, const char* last, double& value,
                              const char*& end) noexcept {
    using namespace decimal_detail;
    const char* p = first;
    const bool negative = p != last && *p == '-';
    p += negative;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t joined = 0;
        std::ptrdiff_t fraction = 0;
        const char* const after =
            last - p >= kJoinedBytes ? joinedDecimal(p, joined, fraction) : nullptr;
        if (after != nullptr) {
            value = shortDecimalValue(joined, fraction, negative);
            end = after;
            return true;
        }
    }
    std::uint64_t m = 0;
    const char* const integer = p;
    p = digitRun(p, last, m);
    std::ptrdiff_t digits = p - integer;
    std::ptrdiff_t fractionDigits = 0;
    if (p != last && *p == '.') {
        ++p;
        const char* const fraction = p;
        p = digitRun(p, last, m);
        fractionDigits = p - fraction;
        digits += fractionDigits;
    }
    if (digits == 0 || (p != last && (*p == 'e' || *p == 'E'))) {
        return false;
    }
    // Leading zeros leave m at zero, so m has wrapped around only when more
    // than 19 digits follow the first nonzero one; that count is only needed
    // for long texts.
    if (digits > kMostDigits && significantDigits(integer, p) > kMostDigits) {
        return false;
    }
    if (m > kMostExactInteger) {
        return false;
    }
    if (fractionDigits > kMostFractionDigits) {
        if (m != 0) {
            return false;
        }
        fractionDigits = 0;  // zero at any scale
    }
    // Below 2^63, so the signed conversion, the quick one, is exact; a zero
    // stays zero through the division.
    value = shortDecimalValue(m, fractionDigits, negative);
    end = p;
    return true;
}

// Exactly std::from_chars(first, last, value, std::chars_format::general).
inline std::from_chars_result parseReal(const char* first, const char* last,
                                        double& value) noexcept {
    const char* end = nullptr;
    if (parseShortDecimal(first, last, value, end)) {
        return {end, std::errc()};
    }
    return std::from_chars(first, last, value, std::chars_format::general);
}

}  // namespace tormil
