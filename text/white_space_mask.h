#pragma once

// Where the white space is in 64 bytes at once, so that a reader of many
// numbers finds every token's start without stepping through the bytes, and
// the conversions of neighbouring tokens do not wait on one another.
//
// whiteSpaceMask(p) reads p[0] .. p[63] (all of them must be readable) and
// returns the mask whose bit i is set exactly when p[i] is white space as
// the reader takes it: blank or 0x09 to 0x0D, never a byte from 0x80 up.
// It is SSE2 on x86-64 (every such processor has it) and eight bytes at a
// time in plain integer arithmetic elsewhere; both give the same mask, and
// the portable form is there to be compared with it.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORMIL_WHITE_SPACE_SSE2 1
#endif

namespace tormil {

namespace white_space_detail {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHigh = 0x80 * kEachByte;
inline constexpr std::uint64_t kLow7 = 0x7F * kEachByte;

// The top bit of each of the eight bytes of w that is white space. Every
// step keeps to its byte: the low seven bits are added to values that stay
// below 0x100, so nothing carries into the next byte.
inline std::uint64_t whiteSpaceBytes(std::uint64_t w) {
    const std::uint64_t x = w ^ (0x20 * kEachByte);
    const std::uint64_t blank = ~(((x & kLow7) + kLow7) | x) & kHigh;  // bytes equal to 0x20
    const std::uint64_t y = w & kLow7;
    const std::uint64_t from9 = y + (0x77 * kEachByte);   // top bit: y >= 9
    const std::uint64_t from14 = y + (0x72 * kEachByte);  // top bit: y >= 14
    const std::uint64_t control = from9 & ~from14 & ~w & kHigh;
    return blank | control;
}

// The top bits of the eight bytes gathered into the eight low bits, byte i
// into bit i: the product places each in the top byte without carries.
inline std::uint64_t gatherTopBits(std::uint64_t bits) {
    return ((bits >> 7) * 0x0102040810204080u) >> 56;
}

}  // namespace white_space_detail

inline std::uint64_t whiteSpaceMaskPortable(const char* p) {
    using namespace white_space_detail;
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, sizeof w);
        if constexpr (std::endian::native == std::endian::big) {
            w = __builtin_bswap64(w);
        }
        mask |= gatherTopBits(whiteSpaceBytes(w)) << (8 * i);
    }
    return mask;
}

inline std::uint64_t whiteSpaceMask(const char* p) {
#ifdef TORMIL_WHITE_SPACE_SSE2
    // 0x09..0x0D plus 0x77 are the bytes 0x80..0x84, the five smallest as
    // signed bytes; nothing else lands below -123.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i shift = _mm_set1_epi8(0x77);
    const __m128i below = _mm_set1_epi8(-123);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i space =
            _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmplt_epi8(_mm_add_epi8(v, shift), below));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(space)))
                << (16 * i);
    }
    return mask;
#else
    return whiteSpaceMaskPortable(p);
#endif
}

}  // namespace tormil
