// The program's exponential against MPFR's correctly rounded exp (MPFR is the
// tests' reference only; the program never links it).

#include "numeric/exp.h"
#include "numeric/simd_target.h"
#include "tests/numeric/exp_cases.h"
#if TORMIL_AVX512_KERNELS
#include "numeric/exp_avx512.h"
#endif

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tormil {
namespace {

using exp_cases::hex;
using exp_cases::kHardCases;
using exp_cases::kInf;
using exp_cases::kScale;
using exp_cases::sameDouble;

// exp(x) correctly rounded to nearest in IEEE double, subnormals and overflow
// included: MPFR at 53 bits with the exponent range of doubles.
class Reference {
  public:
    Reference() {
        mpfr_init2(x_, 53);
        mpfr_init2(y_, 53);
    }
    ~Reference() {
        mpfr_clear(x_);
        mpfr_clear(y_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    double operator()(double x) {
        const mpfr_exp_t emin = mpfr_get_emin();
        const mpfr_exp_t emax = mpfr_get_emax();
        mpfr_set_emin(-1073);  // 2^-1074 = 0.5 * 2^-1073
        mpfr_set_emax(1024);
        mpfr_set_d(x_, x, MPFR_RNDN);
        int inexact = mpfr_exp(y_, x_, MPFR_RNDN);
        inexact = mpfr_subnormalize(y_, inexact, MPFR_RNDN);
        const double y = mpfr_get_d(y_, MPFR_RNDN);
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        return y;
    }

  private:
    mpfr_t x_;
    mpfr_t y_;
};

// Compares exponential(x) with the reference; reports the first few misses.
class Checker {
  public:
    void check(double x) {
        ++count_;
        const double got = exponential(x);
        const double want = reference_(x);
        if (!sameDouble(got, want)) {
            if (++failures_ <= 10) {
                ADD_FAILURE() << "exp(" << hex(x) << ") = " << hex(got) << ", correctly rounded "
                              << hex(want);
            }
        }
    }
    long failures() const { return failures_; }
    long count() const { return count_; }

  private:
    Reference reference_;
    long failures_ = 0;
    long count_ = 0;
};

double next(double x, long steps) {
    for (; steps > 0; --steps) {
        x = std::nextafter(x, kInf);
    }
    for (; steps < 0; ++steps) {
        x = std::nextafter(x, -kInf);
    }
    return x;
}

// ---------------------------------------------------------------------------
// Table and constants, recomputed with MPFR.

class Mpfr {
  public:
    explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(v, precision); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_t v;
};

// a rounded to `bits` significant bits (nearest, ties to even), as a double.
double roundTo(const mpfr_t a, mpfr_prec_t bits) {
    Mpfr r(bits);
    mpfr_set(r.v, a, MPFR_RNDN);
    return mpfr_get_d(r.v, MPFR_RNDN);
}

TEST(ExpTable, EntriesAreTwoToTheIOver512RoundedAsDocumented) {
    Mpfr exact(400);
    Mpfr rest(400);
    for (int i = 0; i < 512; ++i) {
        mpfr_set_si(exact.v, i, MPFR_RNDN);
        mpfr_div_ui(exact.v, exact.v, 512, MPFR_RNDN);
        mpfr_exp2(exact.v, exact.v, MPFR_RNDN);
        const double high = roundTo(exact.v, 27);
        mpfr_sub_d(rest.v, exact.v, high, MPFR_RNDN);
        const double low = roundTo(rest.v, 53);
        EXPECT_EQ(exp_detail::kExpTable[2 * i], high) << "entry " << i;
        EXPECT_EQ(exp_detail::kExpTable[2 * i + 1], low) << "entry " << i;
    }
}

TEST(ExpTable, ReductionConstantsAndCoefficients) {
    Mpfr ln2(400);
    Mpfr v(400);
    mpfr_const_log2(ln2.v, MPFR_RNDN);

    mpfr_ui_div(v.v, 512, ln2.v, MPFR_RNDN);
    EXPECT_EQ(exp_detail::kInvStep, roundTo(v.v, 53));

    mpfr_div_ui(v.v, ln2.v, 512, MPFR_RNDN);
    const double high = roundTo(v.v, 33);
    EXPECT_EQ(exp_detail::kStepHigh, high);
    mpfr_sub_d(v.v, v.v, high, MPFR_RNDN);
    EXPECT_EQ(exp_detail::kStepLow, roundTo(v.v, 53));

    const double coefficients[] = {exp_detail::kInvFactorial3, exp_detail::kInvFactorial4,
                                   exp_detail::kInvFactorial5, exp_detail::kInvFactorial6};
    unsigned long factorial = 2;
    for (int n = 3; n <= 6; ++n) {
        factorial *= static_cast<unsigned long>(n);
        mpfr_set_ui(v.v, 1, MPFR_RNDN);
        mpfr_div_ui(v.v, v.v, factorial, MPFR_RNDN);
        EXPECT_EQ(coefficients[n - 3], roundTo(v.v, 53)) << "1/" << n << "!";
    }
}

// ---------------------------------------------------------------------------
// Random inputs.

struct Distribution {
    const char* name;
    long count;
    double (*draw)(std::mt19937_64&);
};

double uniformFinite(std::mt19937_64& g) {
    return std::uniform_real_distribution<double>(-745.2, 709.8)(g);
}
double uniformActivation(std::mt19937_64& g) {
    return std::uniform_real_distribution<double>(-40.0, 40.0)(g);
}
double anyBits(std::mt19937_64& g) {
    return std::bit_cast<double>(g());
}
// |x| = 2^u, u uniform in [-1075, 10]: every binade, tiny arguments included.
double logUniform(std::mt19937_64& g) {
    const double u = std::uniform_real_distribution<double>(-1075.0, 10.0)(g);
    const double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(g() >> 12), -52),
                                        static_cast<int>(std::floor(u)));
    return (g() & 1) != 0 ? -magnitude : magnitude;
}

void PrintTo(const Distribution& d, std::ostream* os) {
    *os << d.name;
}

class RandomInputs : public testing::TestWithParam<Distribution> {};

// The scalar form on every input, and the array kernel of every instruction
// set the processor has on every tenth (they are also compared with the
// scalar form, on every input, in exp_kernels_test and exp_sweep).
TEST_P(RandomInputs, MatchCorrectRounding) {
    const Distribution& d = GetParam();
    std::mt19937_64 g(0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(d.count));
    Checker checker;
    Reference reference;
    const std::vector<InstructionSet> isas = availableInstructionSets();
    std::vector<double> x;
    std::vector<double> y(1000);
    long arrayFailures = 0;
    const long n = d.count / kScale;
    for (long i = 0; i < n; ++i) {
        const double v = d.draw(g);
        checker.check(v);
        if (i % 10 == 0) {
            x.push_back(v);
        }
        if (x.size() == y.size() || (i + 1 == n && !x.empty())) {
            for (const InstructionSet isa : isas) {
                exponentialArray(isa, x.data(), y.data(), x.size());
                for (std::size_t j = 0; j < x.size(); ++j) {
                    const double want = reference(x[j]);
                    if (!sameDouble(y[j], want) && ++arrayFailures <= 10) {
                        ADD_FAILURE() << instructionSetName(isa) << ": exp(" << hex(x[j])
                                      << ") = " << hex(y[j]) << ", correctly rounded "
                                      << hex(want);
                    }
                }
            }
            x.clear();
        }
    }
    EXPECT_EQ(checker.failures(), 0) << "of " << checker.count() << " inputs";
    EXPECT_EQ(arrayFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exponential, RandomInputs,
    testing::Values(Distribution{"UniformFinite", 6000000, uniformFinite},
                    Distribution{"UniformActivation", 4000000, uniformActivation},
                    Distribution{"AnyBits", 4000000, anyBits},
                    Distribution{"LogUniform", 4000000, logUniform}),
    [](const testing::TestParamInfo<Distribution>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Boundaries: every input within some thousands of ulps of each threshold.

// ln(2^e) rounded to the nearest double.
double logOfPowerOfTwo(long e) {
    Mpfr v(200);
    mpfr_const_log2(v.v, MPFR_RNDN);
    mpfr_mul_si(v.v, v.v, e, MPFR_RNDN);
    return mpfr_get_d(v.v, MPFR_RNDN);
}

TEST(Exponential, NeighbourhoodsOfThresholds) {
    const struct {
        const char* what;
        double anchor;
    } anchors[] = {
        {"overflow, exp(x) near 2^1024", logOfPowerOfTwo(1024)},
        {"largest binade, 2^1023", logOfPowerOfTwo(1023)},
        {"scaling in two steps above 2^1000", logOfPowerOfTwo(1001)},
        {"inline limit", exp_detail::kFastLimit},
        {"inline limit, negative", -exp_detail::kFastLimit},
        {"overflow limit", exp_detail::kOverflowLimit},
        {"underflow limit", exp_detail::kUnderflowLimit},
        {"smallest normal, 2^-1022", logOfPowerOfTwo(-1022)},
        {"2^-1021", logOfPowerOfTwo(-1021)},
        {"2^-1023", logOfPowerOfTwo(-1023)},
        {"subnormal midpoint, 2^-1073", logOfPowerOfTwo(-1073)},
        {"smallest subnormal, 2^-1074", logOfPowerOfTwo(-1074)},
        {"rounds to zero, 2^-1075", logOfPowerOfTwo(-1075)},
        {"one", 0.0},
        {"2^-53", 0x1p-53},
        {"-2^-53", -0x1p-53},
        {"2^-54", 0x1p-54},
        {"-2^-54", -0x1p-54},
        {"2^-52", 0x1p-52},
        {"-2^-52", -0x1p-52},
        {"smallest subnormal input", 0x1p-1074},
        {"smallest normal input", 0x1p-1022},
    };
    const long reach = 3000 / (kScale > 1 ? 10 : 1);
    for (const auto& a : anchors) {
        SCOPED_TRACE(a.what);
        Checker checker;
        double x = next(a.anchor, -reach);
        for (long j = -reach; j <= reach; ++j) {
            checker.check(x);
            x = std::nextafter(x, kInf);
        }
        EXPECT_EQ(checker.failures(), 0);
    }
}

// The distance, in ulps of the result, from exp(x) to the nearest midpoint
// between doubles (with the subnormal ulp below 2^-1022).
double distanceToMidpoint(double x) {
    Mpfr v(400);
    Mpfr t(400);
    mpfr_set_d(t.v, x, MPFR_RNDN);
    mpfr_exp(v.v, t.v, MPFR_RNDN);
    const long e = std::max<long>(mpfr_get_exp(v.v) - 53, -1074);  // ulp = 2^e
    mpfr_mul_2si(v.v, v.v, -e, MPFR_RNDN);                         // in ulps
    mpfr_sub_d(v.v, v.v, 0.5, MPFR_RNDN);
    mpfr_frac(t.v, v.v, MPFR_RNDN);  // offset past a double
    const double f = mpfr_get_d(t.v, MPFR_RNDN);
    return std::min(f, 1.0 - f);
}

TEST(Exponential, HardCasesFromTheLiterature) {
    Checker checker;
    Reference reference;
    int nearMidpoint = 0;
    for (double x : kHardCases) {
        checker.check(x);
        EXPECT_TRUE(sameDouble(exp_detail::exponentialSlow(x), reference(x))) << hex(x);
        // Within 2^-40 ulp of a midpoint, no approximation within 2^-17 ulp
        // can decide: the inline path must hand the input on.
        if (distanceToMidpoint(x) < 0x1p-40) {
            ++nearMidpoint;
            double y;
            EXPECT_FALSE(exp_detail::exponentialFast(x, &y)) << hex(x);
        }
    }
    EXPECT_EQ(checker.failures(), 0);
    EXPECT_GE(nearMidpoint, 10);  // the list does exercise the slow path
}

// ---------------------------------------------------------------------------
// The inline path's error bound, measured.

// |high + tail + linear + poly - v| for v = exp(x) / 2^(k >> 9), which the
// four parts approximate.
double approximationError(double x, const std::array<double, 4>& parts, std::int64_t k) {
    Mpfr exact(300);
    Mpfr sum(300);
    Mpfr t(300);
    mpfr_set_d(t.v, x, MPFR_RNDN);
    mpfr_exp(exact.v, t.v, MPFR_RNDN);
    mpfr_mul_2si(exact.v, exact.v, -static_cast<long>(k >> 9), MPFR_RNDN);
    mpfr_set_d(sum.v, parts[0], MPFR_RNDN);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        mpfr_add_d(sum.v, sum.v, parts[i], MPFR_RNDN);
    }
    mpfr_sub(sum.v, sum.v, exact.v, MPFR_RNDN);
    return std::fabs(mpfr_get_d(sum.v, MPFR_RNDN));
}

TEST(Exponential, ApproximationErrorStaysWellInsideTheBound) {
    std::mt19937_64 g(7);
    double worst = 0.0;
    double worstX = 0.0;
    const long n = 2000000 / kScale;
    for (long i = 0; i < n; ++i) {
        const double x = i % 4 == 0 ? logUniform(g) : uniformFinite(g);
        if (!(std::fabs(x) <= 746.0)) {
            continue;
        }
        const exp_detail::Approximation p = exp_detail::approximate(x);
        const double error = approximationError(x, {p.high, p.tail, p.linear, p.poly}, p.k);
        if (error > worst) {
            worst = error;
            worstX = x;
        }
    }
    // The analysis in exp.h proves 4.3e-22; the bound used is 1.69e-21.
    EXPECT_LT(worst, exp_detail::kErrorBound / 3) << "at " << hex(worstX);
    EXPECT_GT(worst, exp_detail::kErrorBound / 64);  // the measurement measures something
}

#if TORMIL_AVX512_KERNELS
// The four parts and k of the AVX-512 form's approximation for eight inputs.
TORMIL_TARGET_AVX512 void approximateEight(const double* x, double (&parts)[4][8],
                                           std::int64_t (&k)[8]) {
    const exp_detail::Exp512Tables tables = exp_detail::loadExp512Tables();
    const exp_detail::Approximation512 p =
        exp_detail::approximate512(tables, _mm512_loadu_pd(x));
    _mm512_storeu_pd(parts[0], p.high);
    _mm512_storeu_pd(parts[1], p.tail);
    _mm512_storeu_pd(parts[2], p.linear);
    _mm512_storeu_pd(parts[3], p.poly);
    _mm512_storeu_si512(k, p.k);
}
#endif

// The same for the AVX-512 form, whose table is a product and which fuses
// some operations: exp.h proves the same bound for it.
TEST(Exponential, Avx512ApproximationErrorStaysWellInsideTheBound) {
#if TORMIL_AVX512_KERNELS
    if (processorInstructionSet() < InstructionSet::avx512) {
        GTEST_SKIP() << "this processor has no avx512";
    }
    std::mt19937_64 g(7);
    double worst = 0.0;
    double worstX = 0.0;
    const long n = 2000000 / kScale / 8;
    for (long i = 0; i < n; ++i) {
        double x[8];
        for (int l = 0; l < 8; ++l) {
            x[l] = (i + l) % 4 == 0 ? logUniform(g) : uniformFinite(g);
        }
        double parts[4][8];
        std::int64_t k[8];
        approximateEight(x, parts, k);
        for (int l = 0; l < 8; ++l) {
            if (!(std::fabs(x[l]) <= 746.0)) {
                continue;
            }
            const double error = approximationError(
                x[l], {parts[0][l], parts[1][l], parts[2][l], parts[3][l]}, k[l]);
            if (error > worst) {
                worst = error;
                worstX = x[l];
            }
        }
    }
    EXPECT_LT(worst, exp_detail::kErrorBound / 3) << "at " << hex(worstX);
    EXPECT_GT(worst, exp_detail::kErrorBound / 64);  // the measurement measures something
#else
    GTEST_SKIP() << "this build has no AVX-512 kernels";
#endif
}

// ---------------------------------------------------------------------------
// The multi-precision path on its own.

TEST(SlowPath, MatchesCorrectRoundingOnRandomInputs) {
    std::mt19937_64 g(11);
    Reference reference;
    long failures = 0;
    const long n = 30000 / kScale;
    for (long i = 0; i < n; ++i) {
        const double x = i % 3 == 0 ? logUniform(g) : (i % 3 == 1 ? anyBits(g) : uniformFinite(g));
        const double got = exp_detail::exponentialSlow(x);
        const double want = reference(x);
        if (!sameDouble(got, want) && ++failures <= 10) {
            ADD_FAILURE() << hex(x) << ": " << hex(got) << " instead of " << hex(want);
        }
    }
    EXPECT_EQ(failures, 0);
}

// The Ziv loop widens the precision until it decides: a precision too low
// for an input must refuse it rather than guess, and every precision that
// decides must agree with the reference.
TEST(SlowPath, EachPrecisionDecidesOnlyWhatItCan) {
    Reference reference;
    for (double x : kHardCases) {
        SCOPED_TRACE(hex(x));
        const double want = reference(x);
        const bool normal = std::fabs(want) >= 0x1p-1022;  // 53 bits to decide
        const bool nearMidpoint = distanceToMidpoint(x) < 0x1p-40;
        for (int limbs : {2, 3, 6, 12, 24}) {
            double y;
            const bool decided = exp_detail::exponentialAtPrecision(x, limbs, &y);
            if (decided) {
                EXPECT_TRUE(sameDouble(y, want)) << limbs << " limbs: " << hex(y);
            }
            if (limbs == 2 && normal) {
                EXPECT_FALSE(decided) << "64 bits, less than 53 after the error bound";
            }
            if (limbs == 3 && nearMidpoint) {
                EXPECT_FALSE(decided) << "96 bits cannot tell 2^-40 ulp";
            }
            if (limbs >= 6) {
                EXPECT_TRUE(decided) << limbs << " limbs";
            }
        }
    }
}

}  // namespace
}  // namespace tormil
