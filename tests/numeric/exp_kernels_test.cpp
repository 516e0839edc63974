// The exponential's forms against each other, and values decided by hand:
// tests that need no reference library, so they run on every platform.

#include "numeric/exp.h"
#include "tests/numeric/exp_cases.h"

#include <gtest/gtest.h>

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

// These tests hold exponential() to results worked out by hand, then use it as the yardstick for
// the array kernels. The random generators feed mixedInputs, which blends them with special and
// hard values for expectMatchesScalar; that helper runs each kernel directly, once per instruction
// set. The last test goes through exponentialArray instead, on larger blocks. Generators start
// from fixed seeds, so a failing input comes back on the next run.
double uniformFinite(std::mt19937_64& g) {
    return std::uniform_real_distribution<double>(-745.2, 709.8)(g);
}
// |x| = 2^u, u uniform in [-1075, 10]: every binade, tiny arguments included.
double logUniform(std::mt19937_64& g) {
    const double u = std::uniform_real_distribution<double>(-1075.0, 10.0)(g);
    // The top 52 bits of one draw become a fraction in [0, 1), so the significand lies in [1, 2)
    // and floor(u) alone picks the binade: u = -3.4 gives a magnitude in [1/16, 1/8). Below
    // 2^-1022 ldexp rounds to a subnormal.
    const double magnitude = std::ldexp(1.0 + std::ldexp(static_cast<double>(g() >> 12), -52),
                                        static_cast<int>(std::floor(u)));
    return (g() & 1) != 0 ? -magnitude : magnitude;
}

TEST(Exponential, SpecialValues) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(exponential(0.0)), std::bit_cast<std::uint64_t>(1.0));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(exponential(-0.0)), std::bit_cast<std::uint64_t>(1.0));
    // NaN compares unequal even to itself, so these two need isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(exponential(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(exponential(-std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(exponential(kInf), kInf);
    EXPECT_EQ(exponential(-kInf), 0.0);
    // The comparison above would accept -0.0 as equal to 0.0; the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(exponential(-kInf)));
    EXPECT_EQ(exponential(std::numeric_limits<double>::max()), kInf);
    EXPECT_EQ(exponential(-std::numeric_limits<double>::max()), 0.0);
    EXPECT_EQ(exponential(710.0), kInf);
    EXPECT_EQ(exponential(-746.0), 0.0);
    // ln(2^1024) is about 709.7827, so 709.78 must still give a finite result while 710 overflows.
    EXPECT_LT(exponential(709.78), kInf);
    EXPECT_EQ(exponential(-745.0), 0x1p-1074);  // 0.57 * 2^-1074: the least subnormal
}

// exp(x) = 1 + x + x^2/2 + ... for tiny x decides these by hand: the result is
// 1, or 1 plus or minus one ulp, on either side of a midpoint by about x^2/2.
TEST(Exponential, TinyArgumentsAroundOne) {
    const double below = 1.0 - 0x1p-53;  // the double under 1
    const double above = 1.0 + 0x1p-52;  // the double over 1
    // Doubles are 2^-52 apart just above 1 but 2^-53 apart just below it, so the midpoints are 1 +
    // 2^-53 and 1 - 2^-54. That is why the positive and negative cases cluster around different
    // powers of two.
    const struct {
        double x;
        double expected;
    } cases[] = {
        {0x1p-53, above},           // 1 + 2^-53 + 2^-107: just past the midpoint
        {0x1p-53 - 0x1p-106, 1.0},  // 1 + 2^-53 - 2^-107: just short of it
        {0x1p-53 + 0x1p-105, above},
        {-0x1p-54, 1.0},                 // 1 - 2^-54 + 2^-109: above the midpoint
        {-(0x1p-54 + 0x1p-106), below},  // 1 - 2^-54 - 2^-106 + ...: below it
        {-0x1p-54 + 0x1p-107, 1.0},
        {0x1p-60, 1.0},
        {-0x1p-60, 1.0},
        {0x1p-1074, 1.0},
        {-0x1p-1074, 1.0},
        {0x1p-52, above},              // 1 + 2^-52 + 2^-105
        {-0x1p-53, below},             // 1 - 2^-53 + 2^-107: nearest is 1 - 2^-53
        {3 * 0x1p-53, 1.0 + 0x1p-51},  // 1 + 1.5 * 2^-52 + 2^-103.8: past the midpoint
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exponential(c.x), c.expected) << hex(c.x);
    }
}

// ---------------------------------------------------------------------------
// The array forms against the scalar one.

std::vector<double> mixedInputs(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 g(seed);
    // Several values straddle a change in the result: 709.7 is finite and 709.79 overflows, -708
    // gives a normal number and -720 a subnormal, -745.1 rounds to the least subnormal and -745.2
    // to zero. kFastLimit and the next double above it fall on either side of that limit.
    const double specials[] = {0.0,
                               -0.0,
                               kInf,
                               -kInf,
                               std::numeric_limits<double>::quiet_NaN(),
                               709.7,
                               709.79,
                               -708.0,
                               -720.0,
                               -745.1,
                               -745.2,
                               exp_detail::kFastLimit,
                               std::nextafter(exp_detail::kFastLimit, kInf),
                               0x1p-53,
                               -0x1p-54,
                               -0x1.71e0b869b5e79p+2};
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Remainders 3 to 5 reach the default, so about half the elements are ordinary and the
        // rest split evenly between the other three kinds. Special values thus sit beside ordinary
        // ones within one vector.
        switch (g() % 6) {
            case 0:
                x[i] = specials[g() % std::size(specials)];
                break;
            case 1:
                x[i] = kHardCases[g() % std::size(kHardCases)];
                break;
            case 2:
                x[i] = logUniform(g);
                break;
            default:
                x[i] = uniformFinite(g);
        }
    }
    return x;
}

using ArrayKernel = void (*)(const double*, double*, std::size_t);

void expectMatchesScalar(ArrayKernel kernel, const char* name) {
    SCOPED_TRACE(name);
    // AVX2 holds four doubles and AVX-512 eight, so these lengths cover empty input, whole vectors
    // and leftovers; 4099 is 512 vectors of eight plus 3.
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 33u, 4099u}) {
        for (std::size_t offset : {0u, 1u, 3u}) {  // unaligned starts too
            const std::vector<double> in = mixedInputs(n + offset, 1000 * n + offset);
            // exp is never negative, so -1.0 marks an element the kernel has not written.
            std::vector<double> out(n + offset, -1.0);
            kernel(in.data() + offset, out.data() + offset, n);
            // The kernel overwrites this copy; `in` keeps the arguments for the scalar comparison
            // below.
            std::vector<double> inPlace = in;
            kernel(inPlace.data() + offset, inPlace.data() + offset, n);  // x == y
            for (std::size_t i = 0; i < n; ++i) {
                const double x = in[offset + i];
                const double want = exponential(x);
                // A failed ASSERT returns from this function, so a broken kernel reports its first
                // bad element and stops.
                ASSERT_TRUE(sameDouble(out[offset + i], want))
                    << "n " << n << " element " << i << ": " << hex(x);
                ASSERT_TRUE(sameDouble(inPlace[offset + i], want))
                    << "in place, n " << n << " element " << i << ": " << hex(x);
            }
            for (std::size_t i = 0; i < offset; ++i) {
                ASSERT_EQ(out[i], -1.0);  // nothing written before the start
            }
        }
    }
}

struct Kernel {
    InstructionSet isa;
    ArrayKernel kernel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Kernel's namespace.
void PrintTo(const Kernel& k, std::ostream* os) {
    *os << instructionSetName(k.isa);
}

class EveryKernel : public testing::TestWithParam<Kernel> {};

TEST_P(EveryKernel, MatchesScalar) {
    const Kernel& k = GetParam();
    // The comparison relies on InstructionSet being ordered from least to most capable. It must
    // precede the call, since an unsupported instruction would end the whole test program.
    if (k.isa > processorInstructionSet()) {
        GTEST_SKIP() << "this processor has no " << instructionSetName(k.isa);
    }
    expectMatchesScalar(k.kernel, instructionSetName(k.isa));
}

INSTANTIATE_TEST_SUITE_P(ExponentialArray, EveryKernel,
                         testing::Values(Kernel{InstructionSet::portable,
                                                exp_detail::exponentialArrayPortable},
                                         Kernel{InstructionSet::avx2,
                                                exp_detail::exponentialArrayAvx2},
                                         Kernel{InstructionSet::avx512,
                                                exp_detail::exponentialArrayAvx512}),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores.
                             return std::string(instructionSetName(info.param.isa));
                         });

// Many random inputs through the vector kernel, compared lane by lane.
TEST(ExponentialArray, RandomBlocksMatchScalar) {
    std::mt19937_64 g(13);
    std::vector<double> x(4096);
    std::vector<double> y(4096);
    long mismatches = 0;
    const long rounds = 500 / kScale;
    for (long round = 0; round < rounds; ++round) {
        for (double& v : x) {
            v = round % 2 == 0 ? uniformFinite(g) : logUniform(g);
        }
        // Every instruction set the processor has picks its own kernel.
        for (const InstructionSet isa : availableInstructionSets()) {
            exponentialArray(isa, x.data(), y.data(), x.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                // The count rises only on a mismatch and keeps rising after the tenth, so messages
                // stop at ten while the final check still shows the full total.
                if (!sameDouble(y[i], exponential(x[i])) && ++mismatches <= 10) {
                    ADD_FAILURE() << instructionSetName(isa) << " " << hex(x[i]);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tormil
