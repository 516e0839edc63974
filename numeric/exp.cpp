#include "numeric/exp.h"

#include <array>
#include <limits>

#include "numeric/simd_target.h"

#if defined(__x86_64__) || defined(_M_X64)
#define TORMIL_EXP_X86_64 1
#include <immintrin.h>

#include "numeric/exp_avx2.h"
#endif
#if TORMIL_AVX512_KERNELS
#include "numeric/exp_avx512.h"
#endif

// The error bound of approximate() and its proof are in numeric/exp.h.

namespace tormil {
namespace exp_detail {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// 2^e for -1022 <= e <= 1023, built from its bits.
double pow2(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// m 2^e for an integer m <= 2^53 whose product is a double (or overflows, when
// the rounded result is meant to overflow): a multiplication by a power of
// two with a normal result is exact.
double scaleExact(double m, int e) {
    if (e > 900) {
        return (m * pow2(900)) * pow2(e - 900);
    }
    if (e < -900) {
        return (m * pow2(-900)) * pow2(e + 900);
    }
    return m * pow2(e);
}

// ---------------------------------------------------------------------------
// Multi-precision evaluation. A fixed-point number is an unsigned integer N in
// little-endian 32-bit limbs standing for N / 2^W, W = 32 f; all numbers of one
// evaluation have f + 1 limbs, the top one for the integer part (every value
// here is below 2^11). The limbs live in a fixed buffer on the stack: the
// slow path runs inside the kernels of every thread and must neither
// allocate nor fail.

// The most fraction limbs an evaluation uses: 6, then 12, 24 and 48 (1536
// bits) if a precision cannot decide. The hardest double inputs known need
// fewer than 160 bits, so the later steps are a margin that is never used.
constexpr int kMaxFractionLimbs = 48;

class Limbs {
  public:
    explicit Limbs(std::size_t count, std::uint32_t fill = 0) : size_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            limbs_[i] = fill;
        }
    }
    std::size_t size() const { return size_; }
    std::uint32_t& operator[](std::size_t i) { return limbs_[i]; }
    std::uint32_t operator[](std::size_t i) const { return limbs_[i]; }
    std::uint32_t* begin() { return limbs_.data(); }
    std::uint32_t* end() { return limbs_.data() + size_; }
    const std::uint32_t* begin() const { return limbs_.data(); }
    const std::uint32_t* end() const { return limbs_.data() + size_; }

  private:
    std::array<std::uint32_t, kMaxFractionLimbs + 1> limbs_;
    std::size_t size_;
};

bool isZero(const Limbs& a) {
    for (std::uint32_t v : a) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

int compare(const Limbs& a, const Limbs& b) {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void addTo(Limbs& a, const Limbs& b) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t s = std::uint64_t{a[i]} + b[i] + carry;
        a[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
}

// a -= b, for a >= b.
void subtractFrom(Limbs& a, const Limbs& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
        a[i] = static_cast<std::uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
}

void multiplySmall(Limbs& a, std::uint32_t m) {
    std::uint64_t carry = 0;
    for (std::uint32_t& v : a) {
        const std::uint64_t p = std::uint64_t{v} * m + carry;
        v = static_cast<std::uint32_t>(p);
        carry = p >> 32;
    }
}

// a = floor(a / d).
void divideSmall(Limbs& a, std::uint32_t d) {
    std::uint64_t rest = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const std::uint64_t cur = (rest << 32) | a[i];
        a[i] = static_cast<std::uint32_t>(cur / d);
        rest = cur % d;
    }
}

// a = floor(a / 2^s), 0 < s < 32.
void shiftRight(Limbs& a, int s) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint32_t next = i + 1 < a.size() ? a[i + 1] : 0;
        a[i] = (a[i] >> s) | (next << (32 - s));
    }
}

// floor(a b / 2^W) for fixed-point a, b whose product is below 2^32.
Limbs multiply(const Limbs& a, const Limbs& b, int f) {
    const std::size_t n = a.size();
    std::array<std::uint64_t, 2 * (kMaxFractionLimbs + 1) + 1> acc{};
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t p = std::uint64_t{a[i]} * b[j] + acc[i + j] + carry;
            acc[i + j] = p & 0xffffffffu;
            carry = p >> 32;
        }
        acc[i + n] += carry;
    }
    Limbs out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint32_t>(acc[i + static_cast<std::size_t>(f)]);
    }
    return out;
}

// floor(m 2^s) in n limbs, for m < 2^53 and any s (the result must fit).
Limbs fromScaled(std::uint64_t m, int s, std::size_t n) {
    Limbs out(n, 0);
    if (s <= -64) {
        return out;
    }
    if (s < 0) {
        m >>= -s;
        s = 0;
    }
    const std::size_t limb = static_cast<std::size_t>(s / 32);
    const int bit = s % 32;
    // m << bit spans at most three limbs.
    const std::uint64_t lowPart = (m << bit) & 0xffffffffffffffffu;
    const std::uint64_t highPart = bit == 0 ? 0 : m >> (64 - bit);
    const std::uint32_t pieces[3] = {static_cast<std::uint32_t>(lowPart),
                                     static_cast<std::uint32_t>(lowPart >> 32),
                                     static_cast<std::uint32_t>(highPart)};
    for (std::size_t j = 0; j < 3; ++j) {
        if (limb + j < n) {
            out[limb + j] = pieces[j];
        }
    }
    return out;
}

void addSmall(Limbs& a, std::uint64_t v) {
    Limbs b(a.size(), 0);
    b[0] = static_cast<std::uint32_t>(v);
    if (b.size() > 1) {
        b[1] = static_cast<std::uint32_t>(v >> 32);
    }
    addTo(a, b);
}

void subtractSmall(Limbs& a, std::uint64_t v) {
    Limbs b(a.size(), 0);
    b[0] = static_cast<std::uint32_t>(v);
    if (b.size() > 1) {
        b[1] = static_cast<std::uint32_t>(v >> 32);
    }
    subtractFrom(a, b);
}

bool bitAt(const Limbs& a, long long pos) {
    if (pos < 0) {
        return false;
    }
    const std::size_t limb = static_cast<std::size_t>(pos / 32);
    return limb < a.size() && ((a[limb] >> (pos % 32)) & 1) != 0;
}

bool anyBitBelow(const Limbs& a, long long pos) {
    if (pos <= 0) {
        return false;
    }
    const std::size_t whole = static_cast<std::size_t>(pos / 32);
    for (std::size_t i = 0; i < whole && i < a.size(); ++i) {
        if (a[i] != 0) {
            return true;
        }
    }
    const int rest = static_cast<int>(pos % 32);
    return rest != 0 && whole < a.size() && (a[whole] & ((std::uint32_t{1} << rest) - 1)) != 0;
}

long long highestBit(const Limbs& a) {
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != 0) {
            return static_cast<long long>(i) * 32 + 31 - std::countl_zero(a[i]);
        }
    }
    return -1;
}

// The double nearest to Y 2^(E - W) (ties to even), with the exponent range of
// doubles: subnormal results are rounded on the subnormal grid, and results
// of 2^1024 or more (after rounding) are +inf. Y > 0.
double roundToDouble(const Limbs& y, int w, int e) {
    const long long h = highestBit(y);
    const long long topExponent = h - w + e;
    if (topExponent >= 1024) {
        return kInfinity;
    }
    // The weight of the last kept bit: 53 significant bits for normal
    // results, 2^-1074 for subnormal ones.
    const long long p0 = topExponent >= -1022 ? h - 52 : static_cast<long long>(w) - 1074 - e;
    std::uint64_t m = 0;
    for (int j = 53; j >= 0; --j) {
        m = (m << 1) | (bitAt(y, p0 + j) ? 1u : 0u);
    }
    // m holds bits p0 .. p0 + 53; only those up to h are set.
    const bool roundBit = bitAt(y, p0 - 1);
    if (roundBit && ((m & 1) != 0 || anyBitBelow(y, p0 - 1))) {
        m += 1;
    }
    return scaleExact(static_cast<double>(m), static_cast<int>(p0 - w + e));
}

struct Ln2 {
    Limbs value;          // ln 2 rounded down, by less than `error` units
    std::uint64_t error;  // in units of 2^-W
};

// ln 2 = 2 atanh(1/3) = sum over j >= 0 of t_j / (2j + 1), t_j = 2 / 3^(2j+1).
// t_0 = floor(2^(W+1) / 3) and t_j = floor(t_(j-1) / 9) fall short of the true
// t_j by less than 9/8 units; each quotient by 2j + 1 loses less than
// 9/8 / (2j + 1) + 1 <= 2.125 more. Once t_j is 0 the remaining terms add up
// to less than (9/8)^2 units. So J terms are short by less than 2.125 J + 1.3.
Ln2 computeLn2(int f) {
    const std::size_t n = static_cast<std::size_t>(f) + 1;
    Limbs t = fromScaled(2, 32 * f, n);
    divideSmall(t, 3);
    Limbs sum(n, 0);
    std::uint64_t terms = 0;
    for (std::uint32_t j = 0; !isZero(t); ++j) {
        Limbs term = t;
        divideSmall(term, 2 * j + 1);
        addTo(sum, term);
        divideSmall(t, 9);
        ++terms;
    }
    return {sum, 3 * terms + 2};
}

constexpr int kFirstFractionLimbs = 6;  // 192 bits: decides every known case

const Ln2& firstLn2() {
    static const Ln2 cached = computeLn2(kFirstFractionLimbs);
    return cached;
}

// Argument halvings before the series: exp(r) = exp(r / 2^8)^(2^8).
constexpr int kHalvings = 8;

}  // namespace

// exp(x) = 2^E exp(r), r = x - E ln2, |r| <= 0.3466, evaluated in fixed point
// with W = 32 f fraction bits and an error bound A (in units of 2^-W) on
// exp(r) that is tracked step by step:
//  - X = |x| truncated: below |x| by less than 1 unit; E ln2 from ln2 above:
//    off by less than |E| (ln2 error). So |R - r| <= dR = 1 + |E| e_ln2.
//  - Rs = |R| >> 8 is within dR / 256 + 1 units of |r| / 256; the series for
//    exp(+-Rs) has terms t_n = floor(floor(t_(n-1) Rs) / n), each short of the
//    exact term of Rs by less than 4 units (e_n <= e_(n-1) Rs / n + 2, Rs <
//    1/2), and stops when a term is 0 (the exact tail is then below 8 units):
//    the sum is within 4 N + 8 of exp(+-Rs), N terms. Moving the argument by
//    d changes exp(.) ~ 1 by at most 1.002 d: a0 = 4 N + 8 + 2 (dR / 256 + 1).
//  - Each squaring Y' = floor(Y^2 / 2^W), with y <= e^0.3466 < 1.415, gives
//    a' <= (2 y + a 2^-W) a + 1 <= 3 a + 1.
// Both ends Y - A and Y + A are rounded; if they agree, so does exp(x), which
// lies between them.
bool exponentialAtPrecision(double x, int fractionLimbs, double* result) {
    if (x != x) {
        *result = x + x;
        return true;
    }
    if (x > kOverflowLimit) {
        *result = kInfinity;
        return true;
    }
    if (x < kUnderflowLimit) {
        *result = 0.0;
        return true;
    }
    const int f = fractionLimbs < 2 ? 2 : fractionLimbs > kMaxFractionLimbs ? kMaxFractionLimbs
                                                                          : fractionLimbs;
    const int w = 32 * f;
    const std::size_t n = static_cast<std::size_t>(f) + 1;

    // |E| <= 1076; any integer near x / ln 2 will do.
    const int e = static_cast<int>(std::floor(x * 1.4426950408889634 + 0.5));
    const std::uint32_t absE = static_cast<std::uint32_t>(e < 0 ? -e : e);

    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = biased - 1075;
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
    }
    const Limbs xFixed = fromScaled(mantissa, exponent + w, n);

    const Ln2 ln2 = f == kFirstFractionLimbs ? firstLn2() : computeLn2(f);
    Limbs eLn2 = ln2.value;
    multiplySmall(eLn2, absE);

    // r = sign(x) (|x| - |E| ln2): its magnitude and sign.
    bool negative;
    Limbs magnitude(n);
    if (compare(xFixed, eLn2) >= 0) {
        magnitude = xFixed;
        subtractFrom(magnitude, eLn2);
        negative = x < 0;
    } else {
        magnitude = eLn2;
        subtractFrom(magnitude, xFixed);
        negative = !(x < 0);
    }
    const std::uint64_t dR = 1 + std::uint64_t{absE} * ln2.error;

    Limbs rs = magnitude;
    shiftRight(rs, kHalvings);

    Limbs positive = fromScaled(1, w, n);
    Limbs subtracted(n, 0);
    Limbs term = positive;
    std::uint64_t terms = 0;
    for (std::uint32_t k = 1;; ++k) {
        term = multiply(term, rs, f);
        divideSmall(term, k);
        ++terms;
        if (isZero(term)) {
            break;
        }
        if (negative && (k & 1) != 0) {
            addTo(subtracted, term);
        } else {
            addTo(positive, term);
        }
    }
    Limbs y = positive;
    subtractFrom(y, subtracted);
    std::uint64_t a = 4 * terms + 8 + 2 * (((dR + 255) >> kHalvings) + 1);
    for (int j = 0; j < kHalvings; ++j) {
        y = multiply(y, y, f);
        a = 3 * a + 1;
    }

    Limbs lower = y;
    subtractSmall(lower, a);
    Limbs upper = y;
    addSmall(upper, a);
    const double lo = roundToDouble(lower, w, e);
    const double hi = roundToDouble(upper, w, e);
    *result = lo;
    return lo == hi;
}

double exponentialSlow(double x) {
    double y;
    for (int f = kFirstFractionLimbs; f < kMaxFractionLimbs; f *= 2) {
        if (exponentialAtPrecision(x, f, &y)) {
            return y;
        }
    }
    // Undecided at 1536 bits would mean exp(x) within 2^-1480 of a midpoint
    // between doubles, which no double x comes near; the rounding of the
    // estimate's lower end is then as good an answer as any.
    exponentialAtPrecision(x, kMaxFractionLimbs, &y);
    return y;
}

double exponentialRest(double x) {
    if (x != x) {
        return x + x;
    }
    if (x > kOverflowLimit) {
        return kInfinity;
    }
    if (x < kUnderflowLimit) {
        return 0.0;
    }
    if (std::fabs(x) <= kFastLimit) {
        return exponentialSlow(x);  // the approximation could not decide
    }
    const Approximation p = approximate(x);
    const std::int64_t e = p.k >> 9;
    const double lo = p.high + (((p.tail - kErrorBound) + p.linear) + p.poly);
    const double hi = p.high + (((p.tail + kErrorBound) + p.linear) + p.poly);
    if (e >= -1021) {
        // Normal results: 2^e round(v), v in [0.9993, 1.9987]; the scaling
        // may overflow, which is then the correctly rounded result.
        if (lo == hi) {
            return e <= 1000 ? lo * pow2(static_cast<int>(e))
                             : (lo * pow2(static_cast<int>(e) - 2)) * 4.0;
        }
        return exponentialSlow(x);
    }
    if (e == -1022 && lo == hi && lo >= 1.0) {
        // round(v) >= 1 means v >= 1 - 2^-54, and the subnormal grid rounds
        // such a v to the same double.
        return lo * 0x1p-1022;
    }
    if (e == -1022 && !(lo == hi)) {
        return exponentialSlow(x);
    }
    // The result lies below 2^-1022 (e <= -1023, or e = -1022 with v < 1), on
    // the grid of multiples of 2^-1074: z = v 2^(e + 1074) < 2^52 is rounded to
    // an integer by adding 2^52, where the ulp is 1 and ties go to even as on
    // the subnormal grid. low's own roundings (2^-76.2 + 2^-73.7) are within
    // the bound; the sums of the bounds lose at most 2^-51.9 more.
    const double low = (p.tail + p.linear) + p.poly;
    const double scale = pow2(static_cast<int>(e) + 1074);
    const double v = p.high + low;
    const double vl = low - (v - p.high);
    const double zh = v * scale;
    const double zl = vl * scale;
    const double g = 0x1p52 + zh;
    const double gl = zh - (g - 0x1p52);
    const double bound = kErrorBound * scale + 0x1p-51;
    const double zlo = g + (gl + (zl - bound));
    const double zhi = g + (gl + (zl + bound));
    if (zlo == zhi) {
        return (zlo - 0x1p52) * 0x1p-1074;
    }
    return exponentialSlow(x);
}

void exponentialArrayPortable(const double* x, double* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        y[i] = exponential(x[i]);
    }
}

#if defined(TORMIL_EXP_X86_64)

TORMIL_TARGET_AVX2 TORMIL_NOINLINE __m256d finishLanes4(__m256d vx, __m256d vy, int decided) {
    double xs[4];
    double ys[4];
    _mm256_storeu_pd(xs, vx);
    _mm256_storeu_pd(ys, vy);
    for (int j = 0; j < 4; ++j) {
        if (((decided >> j) & 1) == 0) {
            ys[j] = exponentialRest(xs[j]);
        }
    }
    return _mm256_loadu_pd(ys);
}

TORMIL_TARGET_AVX2 void exponentialArrayAvx2(const double* x, double* y, std::size_t n) {
    std::size_t i = 0;
    // Two blocks at a time give the processor two independent chains. The
    // inputs are in registers before any result is stored, so x may be y.
    for (; i + 8 <= n; i += 8) {
        __m256d v0 = _mm256_loadu_pd(x + i);
        __m256d v1 = _mm256_loadu_pd(x + i + 4);
        exponentialTwo4(v0, v1);
        _mm256_storeu_pd(y + i, v0);
        _mm256_storeu_pd(y + i + 4, v1);
    }
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_pd(y + i, exponential4(_mm256_loadu_pd(x + i)));
    }
    for (; i < n; ++i) {
        y[i] = exponential(x[i]);
    }
}

#else

void exponentialArrayAvx2(const double* x, double* y, std::size_t n) {
    exponentialArrayPortable(x, y, n);
}

#endif

#if TORMIL_AVX512_KERNELS

TORMIL_TARGET_AVX512 TORMIL_NOINLINE __m512d finishLanes512(__m512d vx, __m512d vy,
                                                            __mmask8 decided) {
    double xs[8];
    double ys[8];
    _mm512_storeu_pd(xs, vx);
    _mm512_storeu_pd(ys, vy);
    for (int j = 0; j < 8; ++j) {
        if (((decided >> j) & 1) == 0) {
            ys[j] = exponentialRest(xs[j]);
        }
    }
    return _mm512_loadu_pd(ys);
}

TORMIL_TARGET_AVX512 void exponentialArrayAvx512(const double* x, double* y, std::size_t n) {
    const Exp512Tables tables = loadExp512Tables();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512d v0 = _mm512_loadu_pd(x + i);
        __m512d v1 = _mm512_loadu_pd(x + i + 8);
        exponentialTwo512(tables, v0, v1);
        _mm512_storeu_pd(y + i, v0);
        _mm512_storeu_pd(y + i + 8, v1);
    }
    for (; i + 8 <= n; i += 8) {
        _mm512_storeu_pd(y + i, exponential512(tables, _mm512_loadu_pd(x + i)));
    }
    if (i < n) {
        // The last one to seven elements: the other lanes hold 0, whose
        // exponential is decided, and are neither read nor written.
        const __mmask8 present = static_cast<__mmask8>((1u << (n - i)) - 1);
        const __m512d x0 = _mm512_maskz_loadu_pd(present, x + i);
        _mm512_mask_storeu_pd(y + i, present, exponential512(tables, x0));
    }
}

#else

void exponentialArrayAvx512(const double* x, double* y, std::size_t n) {
    exponentialArrayPortable(x, y, n);
}

#endif

}  // namespace exp_detail

void exponentialArray(InstructionSet isa, const double* x, double* y, std::size_t n) {
    if (isa == InstructionSet::avx512) {
        exp_detail::exponentialArrayAvx512(x, y, n);
    } else if (isa == InstructionSet::avx2) {
        exp_detail::exponentialArrayAvx2(x, y, n);
    } else {
        exp_detail::exponentialArrayPortable(x, y, n);
    }
}

}  // namespace tormil
