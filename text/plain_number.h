#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "text/decimal_parse.h"

namespace tormil {

// White space between tokens: blank and the bytes 0x09 to 0x0D (so CR is
// white space); bytes from 0x80 up never are.
inline bool isWhiteSpace(int c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The longest real token the reader takes: a token of this many characters
// fails.
inline constexpr std::size_t kMaxRealToken = 28;

// The plain number token at p, the common one in data files: a digit, a
// point, or a minus sign before one of them, and then what parseReal reads
// (exactly what from_chars reads), ending at white space before last and
// shorter than kMaxRealToken. Whatever is read here the reader's real-token
// rules take too, with the same value, and they stop at the same white space;
// everything else (a plus sign, a token that is cut short, too long, out of
// range or not a number, or that runs to last) returns nullptr and leaves
// value alone, for the long way. Otherwise stores the value and returns the
// token's end (the white space after it).
//
// Both the reader's own quick path and the threaded conversion of large data
// files call this, so that the two can never disagree on a token.
inline const char* plainNumber(const char* p, const char* last, double& value) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char c = p[0];
    const char d = p + 1 < last ? p[1] : ' ';
    if (!(isDigit(c) || c == '.' || (c == '-' && (isDigit(d) || d == '.')))) {
        return nullptr;
    }
    double parsed = 0.0;
    const auto result = parseReal(p, last, parsed);
    if (result.ec != std::errc() || result.ptr == last ||
        !isWhiteSpace(static_cast<unsigned char>(*result.ptr)) ||
        static_cast<std::size_t>(result.ptr - p) >= kMaxRealToken) {
        return nullptr;
    }
    value = parsed;
    return result.ptr;
}

// The bytes from p on that plainNumberAhead may read.
inline constexpr std::size_t kPlainNumberAhead = decimal_detail::kJoinedBytes + 1;

// plainNumber for a caller that holds kPlainNumberAhead readable bytes from p
// on (a buffer of a whole window and the padding after it): the short
// decimals that the one-pass reading of decimal_parse.h takes, followed by
// white space, the common case, with nothing else asked; nullptr, and value
// left alone, for everything else, which plainNumber then decides. What it
// takes, plainNumber takes alike, with the same value and end (at most
// eighteen bytes, so never too long a token).
inline const char* plainNumberAhead(const char* p, double& value) {
    if constexpr (std::endian::native == std::endian::little) {
        const bool negative = *p == '-';
        std::uint64_t m = 0;
        std::ptrdiff_t fraction = 0;
        const char* const end = decimal_detail::joinedDecimal(p + negative, m, fraction);
        if (end != nullptr && isWhiteSpace(static_cast<unsigned char>(*end))) {
            value = decimal_detail::shortDecimalValue(m, fraction, negative);
            return end;
        }
    }
    return nullptr;
}

}  // namespace tormil
