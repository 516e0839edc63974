#pragma once

// The exponential every activation uses: the program's own double exp,
// correctly rounded to nearest for every double input, so that its result is
// defined by mathematics alone and every platform, compiler, vector width and
// thread count gives the same bits.
//
// It is written with IEEE double operations, each rounded to nearest in the
// order written, and integer operations on the bits of doubles. It needs no
// fused multiply-add: wherever a product must be exact, its operands have been
// split so that the product fits in 53 bits (the table's leading parts have 27
// significant bits, the reduced argument is cut at 2^-26), so a processor with
// FMA and one without compute the very same numbers.
//
// How: x = k ln2/512 + r with |r| <= ln2/1024, exp(x) = 2^(k>>9) 2^((k&511)/512)
// e^r. The table gives 2^(i/512) to about 80 bits, e^r - 1 - r is a degree-6
// Taylor polynomial evaluated in double, and the pieces are gathered in four
// doubles whose sum approximates 2^(i/512) e^r within kErrorBound. When both
// ends of that interval round to the same double, that double is the correctly
// rounded result; otherwise (about one input in 65000) a multi-precision
// evaluation with a proven error bound decides.

#include "numeric/exp_table.h"
#include "numeric/instruction_set.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != -1
#error "the exponential needs every double operation rounded to double (no x87 excess precision)"
#endif

namespace tormil {

namespace exp_detail {

// Inputs with |x| <= kFastLimit have normal results however k falls, so the
// inline path handles them completely; the others go out of line.
inline constexpr double kFastLimit = 707.5;
// 1.5 * 2^52: adding it rounds a double below 2^51 in magnitude to an integer,
// which then sits in the low bits of the sum.
inline constexpr double kShifter = 0x1.8p52;
// Adding then subtracting 1.5 * 2^26 rounds |t| < 2^25 to a multiple of 2^-26.
inline constexpr double kSplitter = 0x1.8p26;
// An upper bound, with a margin of three, on |high + tail + linear + poly -
// 2^(i/512) e^r| (the analysis in exp.cpp derives 4.3e-22, and 5.2e-22 with
// the rounding test's own roundings). Its ratio to the ulp (2^-52) sets how
// often the rounding test fails: 2 * 2^-69 / 2^-52 = 2^-16.
inline constexpr double kErrorBound = 0x1p-69;

struct Approximation {
    // high + tail + linear + poly ~ 2^(i/512) e^r, which lies in
    // [0.9993, 1.9987]; the three small parts are below 2^-20 and stay apart
    // so that the rounding test can sum them as they become ready.
    double high;
    double tail;
    double linear;
    double poly;
    std::int64_t k;  // x ~ k ln2/512; i = k & 511
};

// The approximation shared by the inline path, the out-of-line edge cases and
// (operation for operation) the vector kernel. Valid for |x| <= 746. The
// operations are ordered for a short dependency chain.
inline Approximation approximate(double x) {
    const double kd = x * kInvStep + kShifter;
    const std::int64_t k = std::bit_cast<std::int64_t>(kd) - std::bit_cast<std::int64_t>(kShifter);
    const double kf = kd - kShifter;
    const double t = x - kf * kStepHigh;  // exact: |k| < 2^20, kStepHigh has 33 bits
    const double c = kf * kStepLow;       // r = t - c, up to 2^-76
    const double r = t - c;

    const std::size_t i = static_cast<std::size_t>(k & 511) * 2;
    const double th = kExpTable[i];
    const double tl = kExpTable[i + 1];

    // e^r - 1 - r = r^2 (1/2 + r/6) + r^4 (1/24 + r/120 + r^2/720), times the
    // table value T = th + tl: poly = T r^2 a + (T r^2) r^2 b2.
    const double r2 = r * r;
    const double a = 0.5 + r * kInvFactorial3;
    const double b = kInvFactorial4 + r * kInvFactorial5;
    const double b2 = b + r2 * kInvFactorial6;
    const double tr2 = (th + tl) * r2;
    const double poly = tr2 * a + (tr2 * r2) * b2;

    // T (1 + r) = (th + th ta) + th (tb - c) + (tl + tl r) with t = ta + tb:
    // ta is t cut to a multiple of 2^-26 (16 bits at most), so th ta (27 x 16
    // bits) is exact, and th + th ta, a multiple of 2^-52 below 2, is exact too.
    const double ta = (t + kSplitter) - kSplitter;
    const double tb = t - ta;  // exact, |tb| <= 2^-27
    const double high = th + th * ta;
    const double linear = th * (tb - c);
    const double tail = tl + tl * r;
    return {high, tail, linear, poly, k};
}

// 2^e for the e = k >> 9 of an input with |x| <= kFastLimit, from its bits.
inline double scaleOf(std::int64_t k) {
    const std::uint64_t e = static_cast<std::uint64_t>(k & ~std::int64_t{511}) << 43;
    return std::bit_cast<double>(e + (std::uint64_t{1023} << 52));
}

// The inline path: true with the correctly rounded exp(x) in *result when
// |x| <= kFastLimit and the approximation decides the rounding.
inline bool exponentialFast(double x, double* result) {
    if (!(std::fabs(x) <= kFastLimit)) {
        return false;  // also NaN
    }
    const Approximation p = approximate(x);
    const double lo = p.high + (((p.tail - kErrorBound) + p.linear) + p.poly);
    const double hi = p.high + (((p.tail + kErrorBound) + p.linear) + p.poly);
    if (lo != hi) {
        return false;
    }
    *result = lo * scaleOf(p.k);  // exact: the result is normal
    return true;
}

// Every input the inline path leaves: NaN, infinities, overflow and
// underflow, subnormal results, and undecided roundings.
double exponentialRest(double x);

// The multi-precision evaluation on its own, for any double x: correctly
// rounded, whatever the input's difficulty.
double exponentialSlow(double x);

// One step of it: evaluates exp(x) with 32 * fractionLimbs fraction bits
// (at most 1536; a larger count is taken as that), sets *result to the
// rounding of the estimate's lower end, and returns whether that precision
// decides the rounding (*result is then exp(x) correctly rounded).
bool exponentialAtPrecision(double x, int fractionLimbs, double* result);

// The array kernels, each equal element for element to exponential():
// the portable one, and the 4-lane one for x86-64 processors with AVX2 (in a
// build for another processor, the portable one again). Call the AVX2 one
// only where the processor has it (see numeric/instruction_set.h).
void exponentialArrayPortable(const double* x, double* y, std::size_t n);
void exponentialArrayAvx2(const double* x, double* y, std::size_t n);
// The 8-lane one for processors with AVX-512 F, its table in registers (see
// numeric/exp_avx512.h); the portable one in a build without AVX-512 kernels.
void exponentialArrayAvx512(const double* x, double* y, std::size_t n);

}  // namespace exp_detail

// exp(x) correctly rounded to nearest: +inf when that overflows, the
// correctly rounded subnormal or zero when it underflows, NaN for NaN,
// exp(0) = 1 exactly.
inline double exponential(double x) {
    double y;
    if (exp_detail::exponentialFast(x, &y)) {
        return y;
    }
    return exp_detail::exponentialRest(x);
}

// y[i] = exponential(x[i]) for i < n, bit for bit the scalar result in every
// element, whatever n and alignment. x and y may be the same array (but must
// not otherwise overlap). Uses the 8-lane kernel for InstructionSet::avx512
// and the 4-lane one for InstructionSet::avx2, which the caller must have
// found the processor to have, and the portable one for every other.
void exponentialArray(InstructionSet isa, const double* x, double* y, std::size_t n);

}  // namespace tormil
