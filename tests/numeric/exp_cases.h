#pragma once

// Inputs and helpers shared by the exponential's tests.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace tormil::exp_cases {

// Random-input counts are divided by this in the sanitizer build.
#ifdef TORMIL_EXP_TEST_SCALE
inline constexpr long kScale = TORMIL_EXP_TEST_SCALE;
#else
inline constexpr long kScale = 1;
#endif

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The exact value, for messages.
inline std::string hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// The same bits, or both NaN.
inline bool sameDouble(double a, double b) {
    if (a != a || b != b) {
        return a != a && b != b;
    }
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Hard cases from the literature on the table maker's dilemma: inputs whose
// exp lies unusually close to a double or to a midpoint (some rounding mode
// needs 45 or more bits beyond the 53). The first three were published by
// Lefevre and Muller; the others are from a public list of worst cases for
// binary64 exp.
inline constexpr double kHardCases[] = {
    -0x1.e8bdbfcd9144ep+3,  -0x1.71e0b869b5e79p+2,  -0x1.02393d5976769p+1,  0x1.0122ef37212ebp-1,
    0x1.00d48a707b93ep-1,   0x1.3465da83dd1acp-1,   0x1.62e062da73194p-1,   0x1.9c8f0dc2695d4p-1,
    0x1.fedc746ddf8fap-1,   0x1.008eb56314daap+0,   0x1.0c94d9c76ba13p+0,   0x1.2f2fccf23ce9dp+0,
    0x1.5d381153c7735p+0,   0x1.6f1b50dc653dbp+0,   0x1.9faf9ea0a5a1dp+2,   0x1.c544646b5a168p+2,
    0x1.ff466f2f61e69p+2,   0x1.000d02d0a671p+3,    0x1.4cd562754a36cp+3,   0x1.9f807f47e91c3p+3,
    0x1.f6f896d825bedp+3,   0x1.16713a6ab7bdfp+8,   0x1.c7206c1b753e4p+8,   0x1.062315cbd184bp+9,
    0x1.143e9a6b1fb86p+9,   0x1.2720c561bc4b6p+9,   0x1.4364e608321b1p+9,   0x1.591c6668e6681p+9,
    0x1.5aa8a311c72b4p+9,   0x1.7ffffffffffffp-52,  0x1.bfffffffffffdp-51,  0x1.5fffffffffffcp-50,
    0x1.0b3fffffffee9p-43,  0x1.356b00a0a6789p-4,   0x1.9ac832a961fep-2,    -0x1.5fa22a4d45884p+7,
    -0x1.5fb807989195bp-3,  -0x1.6000000000002p-51, -0x1.602cf7805de7fp-8,  -0x1.607e9f656be89p+4,
    -0x1.60f025efd0ff3p-16, -0x1.610000000003dp-46, -0x1.61a657d0d4adep+6,  -0x1.61ce5583891fap-19,
    -0x1.62c99e471f0f2p+8,  -0x1.62c9fc0dcbdb5p+9,  -0x1.654d7687cac49p-29, -0x1.66e9d02f6e959p+8,
    -0x1.671e26a8abff2p+9,  -0x1.679ea41b51eaap+9,  -0x1.688a90003f78cp-34, -0x1.6952d8007f7ebp-33,
    -0x1.71b03880ca965p+8,  -0x1.7338ce51d0783p+8,  -0x1.80000018p-26,      -0x1.9429812eb696bp+8,
    -0x1.9b0049ecefddfp+7,  -0x1.a54105bf235dap+8,  -0x1.b3eb49fdf7a63p+8,  -0x1.c57005deedb16p+8,
    -0x1.cadd022b1859dp+8,  -0x1.d33cb182117e2p+8,  -0x1.e95ce5c126f22p+8,  -0x1.f1403e6266858p+8,
    -0x1.fd7473ea3d816p+8,  -0x1.ff171507f8ba5p-30, -0x1.ff43ee151a114p+4,  -0x1.feb764f7947c9p+2,
};

}  // namespace tormil::exp_cases
