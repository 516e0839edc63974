#include "numeric/lane_network.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "numeric/data_array.h"
#include "numeric/exp.h"

#if defined(__x86_64__) || defined(_M_X64)
#define TORMIL_LANES_X86 1
#include <immintrin.h>
#endif

namespace tormil {

static_assert(kBlockLanes == 4, "the lane types below hold four lanes");

namespace lanes_portable {

#define TORMIL_LANE_TARGET
inline void layerExponentials(double* x, std::size_t n) {
    exp_detail::exponentialArrayPortable(x, x, n);
}
struct Lanes {
    struct V {
        double v[kBlockLanes];
    };
    static V zero() { return set(0.0); }
    static V set(double a) { return {{a, a, a, a}}; }
    static V load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(double* p, V a) { std::copy(a.v, a.v + kBlockLanes, p); }
    static V add(V a, V b) {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    static V sub(V a, V b) {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
    }
    static V mul(V a, V b) {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
    }
    static V div(V a, V b) {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
    }
};
#include "numeric/lane_kernel.inc"
#undef TORMIL_LANE_TARGET

}  // namespace lanes_portable

#ifdef TORMIL_LANES_X86

namespace lanes_sse2 {

// SSE2 is part of every x86-64 processor: two registers of two lanes. The
// exponential has no SSE2 kernel of its own; the portable one is compiled
// for SSE2 on x86-64.
#define TORMIL_LANE_TARGET
inline void layerExponentials(double* x, std::size_t n) {
    exp_detail::exponentialArrayPortable(x, x, n);
}
struct Lanes {
    struct V {
        __m128d lo, hi;
    };
    static V zero() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    static V set(double a) { return {_mm_set1_pd(a), _mm_set1_pd(a)}; }
    static V load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static void store(double* p, V a) {
        _mm_storeu_pd(p, a.lo);
        _mm_storeu_pd(p + 2, a.hi);
    }
    static V add(V a, V b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    static V mul(V a, V b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    static V div(V a, V b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
};
#include "numeric/lane_kernel.inc"
#undef TORMIL_LANE_TARGET

}  // namespace lanes_sse2

namespace lanes_avx2 {

// Compiled for AVX2 whatever the build's baseline, and called only after the
// processor has been asked. "fma" is deliberately not in the target: nothing
// may be fused.
#if defined(__GNUC__) || defined(__clang__)
#define TORMIL_LANE_TARGET __attribute__((target("avx2")))
#else
#define TORMIL_LANE_TARGET
#endif
TORMIL_LANE_TARGET inline void layerExponentials(double* x, std::size_t n) {
    exp_detail::exponentialArrayAvx2(x, x, n);
}
struct Lanes {
    using V = __m256d;
    TORMIL_LANE_TARGET static V zero() { return _mm256_setzero_pd(); }
    TORMIL_LANE_TARGET static V set(double a) { return _mm256_set1_pd(a); }
    TORMIL_LANE_TARGET static V load(const double* p) { return _mm256_loadu_pd(p); }
    TORMIL_LANE_TARGET static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
    TORMIL_LANE_TARGET static V add(V a, V b) { return _mm256_add_pd(a, b); }
    TORMIL_LANE_TARGET static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    TORMIL_LANE_TARGET static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    TORMIL_LANE_TARGET static V div(V a, V b) { return _mm256_div_pd(a, b); }
};
#include "numeric/lane_kernel.inc"

// Out-of-line entries, so that no AVX2 code is inlined into callers that run
// before the processor has been asked.
TORMIL_LANE_TARGET void forwardBlockEntry(const NetworkShape& shape, const WeightSet& weights,
                                          double temperature, const double* inputBlock,
                                          double* hidden, double* output) {
    forwardBlock(shape, weights, temperature, inputBlock, hidden, output);
}
TORMIL_LANE_TARGET void sampleErrorsEntry(const NetworkShape& shape, const WeightSet& weights,
                                          double temperature, const double* inputBlocks,
                                          const double* targetBlocks, std::int64_t firstBlock,
                                          std::int64_t lastBlock, double* errors, double* hidden,
                                          double* output, const KeptBlock& keep) {
    sampleErrors(shape, weights, temperature, inputBlocks, targetBlocks, firstBlock, lastBlock,
                 errors, hidden, output, keep);
}
#undef TORMIL_LANE_TARGET

}  // namespace lanes_avx2

#endif  // TORMIL_LANES_X86

void gatherBlock(const double* matrix, std::int64_t width, std::int64_t first, std::int64_t count,
                 double* block) {
    for (std::int64_t v = 0; v < width; ++v) {
        for (std::int64_t l = 0; l < kBlockLanes; ++l) {
            block[v * kBlockLanes + l] = l < count ? matrix[(first + l) * width + v] : 0.0;
        }
    }
}

void layOutBlockRange(const double* matrix, std::int64_t width, std::int64_t samples,
                      std::int64_t firstBlock, std::int64_t lastBlock, double* laidOut) {
    for (std::int64_t b = firstBlock; b < lastBlock; ++b) {
        const std::int64_t first = b * kBlockLanes;
        gatherBlock(matrix, width, first, std::min(kBlockLanes, samples - first),
                    laidOut + b * width * kBlockLanes);
    }
}

void LaneScratch::allocate(const NetworkShape& shape) {
    // Whole cache lines of eight doubles, with a line's room on either side
    // to place the first on a line boundary and to keep the last one clear
    // of whatever the heap puts after the storage.
    constexpr std::int64_t kLine = kLineDoubles;
    const auto lines = [](std::int64_t n) { return (n + kLine - 1) / kLine * kLine; };
    // Room for two blocks, which sampleErrors works on side by side.
    const std::int64_t hiddenSize = lines(2 * std::int64_t{shape.hiddenUnits} * kBlockLanes);
    const std::int64_t outputSize = lines(2 * std::int64_t{shape.outputUnits} * kBlockLanes);
    storage_.assign(static_cast<std::size_t>(hiddenSize + outputSize + 2 * kLine), 0.0);
    hidden = onCacheLine(storage_.data());
    output = hidden + hiddenSize;
}

void forwardBlock(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlock, LaneScratch& scratch) {
    double* const hidden = scratch.hidden;
    double* const output = scratch.output;
    switch (isa) {
#ifdef TORMIL_LANES_X86
        case InstructionSet::avx2:
            lanes_avx2::forwardBlockEntry(shape, weights, temperature, inputBlock, hidden, output);
            return;
        case InstructionSet::sse2:
            lanes_sse2::forwardBlock(shape, weights, temperature, inputBlock, hidden, output);
            return;
#endif
        default:
            lanes_portable::forwardBlock(shape, weights, temperature, inputBlock, hidden, output);
            return;
    }
}

void sampleErrors(InstructionSet isa, const NetworkShape& shape, const WeightSet& weights,
                  double temperature, const double* inputBlocks, const double* targetBlocks,
                  std::int64_t firstBlock, std::int64_t lastBlock, double* errors,
                  LaneScratch& scratch, const KeptBlock& keep) {
    double* const hidden = scratch.hidden;
    double* const output = scratch.output;
    switch (isa) {
#ifdef TORMIL_LANES_X86
        case InstructionSet::avx2:
            lanes_avx2::sampleErrorsEntry(shape, weights, temperature, inputBlocks, targetBlocks,
                                          firstBlock, lastBlock, errors, hidden, output, keep);
            return;
        case InstructionSet::sse2:
            lanes_sse2::sampleErrors(shape, weights, temperature, inputBlocks, targetBlocks,
                                     firstBlock, lastBlock, errors, hidden, output, keep);
            return;
#endif
        default:
            lanes_portable::sampleErrors(shape, weights, temperature, inputBlocks, targetBlocks,
                                         firstBlock, lastBlock, errors, hidden, output, keep);
            return;
    }
}

}  // namespace tormil
