#pragma once

// The exponential every activation uses: the program's own double exp,
// correctly rounded to nearest for every double input, so that its result is
// defined by mathematics alone and every platform, compiler, vector width and
// thread count gives the same bits.
//
// It is written with IEEE double operations, each rounded to nearest in the
// order written, and integer operations on the bits of doubles. Since the
// result is the correctly rounded one whatever the path that finds it, the
// forms may differ inside: the scalar, portable and AVX2 forms use no fused
// multiply-add (wherever a product must be exact, its operands have been
// split so that it fits in 53 bits: the table's leading parts have 27
// significant bits, the reduced argument is cut at 2^-26), and the AVX-512
// form, whose processors all have FMA, uses it where it saves roundings and
// to form one exact product.
//
// How: x = k ln2/512 + r with |r| <= ln2/1024, exp(x) = 2^(k>>9) 2^((k&511)/512)
// e^r. The table gives 2^(i/512) to about 80 bits, e^r - 1 - r is a degree-6
// Taylor polynomial evaluated in double, and the pieces are gathered in four
// doubles whose sum approximates 2^(i/512) e^r within kErrorBound. When both
// ends of that interval round to the same double, that double is the correctly
// rounded result; otherwise (about one input in 65000) a multi-precision
// evaluation with a proven error bound decides.
//
// The error bound of approximate(), for |x| <= 746, in absolute terms on
// v = 2^(i/512) e^r, which lies in [2^(-1/1024), 2^(1023/1024)]; u = 2^-53.
//
//  - Reduction. k = round(fl(x * kInvStep)) is within 0.5 + 2^-32 of x 512/ln2,
//    so |r| <= rho = 6.7691e-4 (2^-10.53), |k| <= 550405 < 2^20. k kStepHigh is
//    exact (33 x 20 bits) and so is t = x - k kStepHigh (t and k kStepHigh are
//    multiples of ulp(x), |t| <= rho). c = fl(k kStepLow), |c| < 2^-24.4, has a
//    rounding error below 2^-77.4, and |ln2/512 - kStepHigh - kStepLow| <
//    2^-96, times |k|: t - c is within 2^-76.1 of the true r.
//  - Polynomial. r = fl(t - c) is off by at most u rho = 2^-63.5 more; with
//    |Q'| <= rho that moves Q(r) = e^r - 1 - r by 2^-74.0. The Taylor remainder
//    after degree 6 is below rho^7/7! = 2^-86.
//  - Table. |T - th - tl| <= u |tl| <= 2^-80 for T = 2^(i/512) < 1.9987;
//    |tl| <= 2^-27.
//  - poly = fl(fl(T' r2) a) + fl(fl(fl(T' r2) r2) b2), T' = fl(th + tl): r2,
//    T' r2, a (the rounding next to 1/2), the product and the sum cost u
//    each, 5u of |T Q| <= 4.59e-7, and T' is off by 2^-53, times |Q|: 2.8e-22
//    (2^-71.6); the second term is below 2^-45.
//  - The rest. th ta is exact (27 x 16 bits) and so is high = th + th ta (a
//    multiple of 2^-52 below 2). tb - c (below 2^-24.2) is rounded by 2^-77.2,
//    which th doubles, and linear = th (tb - c) by 2^-76.2; tl r by 2^-91 and
//    tail = tl + tl r by 2^-80.
//  Altogether, with the errors of r multiplied by T:
//    2.8e-22 + 2 * 2^-74.0 + 2 * 2^-76.1 + 2^-80 + 2 * 2^-76.2 + 2^-80
//      < 4.3e-22.
//  The test's sums fl(fl(fl(tail -+ E) + linear) + poly) round three more
//  times, by 2^-80, 2^-76.2 and 2^-73.7 (the sums stay below 5.7e-7), so it
//  holds for any E = kErrorBound >= 5.2e-22; the code uses 2^-69 = 1.69e-21.
//  Since lo is the rounding of a number below v and hi that of a number
//  above, and rounding is monotonic, lo == hi means both equal the rounding
//  of v. The tests measure the error against MPFR on millions of inputs and
//  check that it stays below a third of the bound.
//
// The AVX-512 form (numeric/exp_avx512.h) evaluates the same sum in fewer
// operations, with fused multiply-adds (every processor with AVX-512 F has
// them), and its own bound, derived here step by step in the same terms:
//  - Reduction. kd = fl(x kInvStep + 1.5 2^52) in one fused operation: the
//    product is exact inside it and the sum lies in [2^52, 2^53), where the
//    rounding is to an integer, so k is the integer nearest x kInvStep, within
//    0.5 + 2^-33.9 of x 512/ln2: |r| <= rho as above. Its low bits are those
//    of kd, which index the tables as they are. t = fl(x - k kStepHigh) in
//    one fused operation is the exact value above, as that value is a double.
//    c and r = fl(t - c) are the scalar form's: t - c is within 2^-76.1 of
//    the true r, and r off by 2^-63.5 more.
//  - Table. T = 2^(a/16) 2^(b/512), i = 32 a + b, from two tables of
//    doubles and remainders (h1 + l1, h2 + l2), each within 2^-107 of its
//    power. ph = fl(h1 h2), a full double in [1, 2), and pl = h1 h2 - ph (one
//    fused multiply-subtract, exact, |pl| <= 2^-53). cross = fl(h1 l2 +
//    fl(l1 h2)) is below 2^-51, rounded by 2^-104 at each step; tl = fl(pl +
//    cross), |tl| <= 2^-50.6, rounded by 2^-103.6; l1 l2 (2^-106) and the
//    tables' own errors (2^-105.4) are left out: |T - ph - tl| < 2^-102.
//  - Linear part. T (1 + r) = ph + ph t - ph (t - r) + tl (1 + r). s =
//    fl(ph + ph t) (fused); ph - s is exact (s / ph lies within 2^-10.4 of
//    1), so e1 = fl(ph t + (ph - s)) is the rounding error of s (at most
//    2^-52) rounded by 2^-105. linear = fl(e1 - ph c) (fused), |ph c| <
//    2^-23.4: rounded by 2^-76.3, and ph c stands for ph (t - r) up to ph
//    times 2^-76.1, 2^-75.1. tail = fl(tl + tl r) (fused) is rounded by
//    2^-103.5.
//  - Polynomial. poly = fl(fl(T' r2) fl(a + r2 b2)), T' = fl(ph + tl), a =
//    fl(r/6 + 1/2), the last sum one fused rounding: r2, T' r2, a, the sum
//    and the product cost u each, 5u of |T Q| <= 4.59e-7, and T' is off by
//    2^-53, times |Q|: 2.8e-22, as in the scalar form; r's own error moves
//    T Q by 2 * 2^-74.0 and the Taylor remainder is 2^-85.
//  Altogether 2.8e-22 + 2 * 2^-74.0 + 2^-75.1 + 2^-76.3 + 2^-100 < 4.2e-22
//  on v = s + linear + tail + poly. Its rounding test forms small =
//  fl(fl(tail + linear) + poly) (rounded by 2^-76.2 and 2^-73.7, the sums
//  staying below 5.7e-7), then fl(small -+ E), rounded by 2^-73.7 each, and
//  adds s: sound for E >= 5.8e-22, which kErrorBound exceeds. The result is
//  lo 2^(k>>9) by one scaling, exact where the result is normal.
// So kErrorBound holds for every form, and the MPFR tests check the array
// kernel of every instruction set the processor has, and the AVX-512 form's
// approximation error on its own.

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
// 2^(i/512) e^r| (the analysis above derives 4.3e-22, and 5.2e-22 with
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
// the portable one, and the 4-lane one for x86-64 processors with AVX2 (see
// numeric/exp_avx2.h; in a build for another processor, the portable one
// again). Call the AVX2 one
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
