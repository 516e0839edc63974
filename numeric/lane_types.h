#pragma once

// The vector types that the lane kernels are written with, one namespace per
// instruction set: Lanes (one block of kBlockLanes doubles), its
// exponential, for AVX-512 a Pair of blocks and sigmoids of its own, and
// for AVX2 sigmoids of its own.
// Kernels include numeric/lane_isas.inc to be compiled once per instruction
// set against these; see numeric/lane_kernel.inc for what each type offers.
// Every operation is one correctly rounded IEEE operation per lane.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "numeric/exp.h"
#include "numeric/forward_pass.h"
#include "numeric/lane_network.h"
#include "numeric/simd_target.h"

#if defined(__x86_64__) || defined(_M_X64)
#define TORMIL_LANES_X86 1
#include <immintrin.h>

#include "numeric/exp_avx2.h"
#endif
#if TORMIL_AVX512_KERNELS
#include "numeric/exp_avx512.h"
#endif

namespace tormil {

static_assert(kBlockLanes == 4, "the lane types below hold four lanes");

namespace lanes_portable {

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

}  // namespace lanes_portable

#ifdef TORMIL_LANES_X86

namespace lanes_sse2 {

// SSE2 is part of every x86-64 processor: two registers of two lanes. The
// exponential has no SSE2 kernel of its own; the portable one is compiled
// for SSE2 on x86-64.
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

}  // namespace lanes_sse2

namespace lanes_avx2 {

// Compiled for AVX2 whatever the build's baseline, and called only after the
// processor has been asked.
TORMIL_TARGET_AVX2 inline void layerExponentials(double* x, std::size_t n) {
    exp_detail::exponentialArrayAvx2(x, x, n);
}
struct Lanes {
    using V = __m256d;
    TORMIL_TARGET_AVX2 static V zero() { return _mm256_setzero_pd(); }
    TORMIL_TARGET_AVX2 static V set(double a) { return _mm256_set1_pd(a); }
    TORMIL_TARGET_AVX2 static V load(const double* p) { return _mm256_loadu_pd(p); }
    TORMIL_TARGET_AVX2 static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
    TORMIL_TARGET_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
    TORMIL_TARGET_AVX2 static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    TORMIL_TARGET_AVX2 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    TORMIL_TARGET_AVX2 static V div(V a, V b) { return _mm256_div_pd(a, b); }
};
// The sigmoids run the exponential inline, a vector at a time and then
// divided while it is still in a register: on a tiny network's rows of four
// to sixteen values the array call's set-up and second pass cost more than
// the values themselves.
struct SigmoidContext {};
TORMIL_TARGET_AVX2 inline SigmoidContext sigmoidContext() {
    return {};
}
// f = 1.0 / (exp(x) + 1.0) for n values in place, n a multiple of four.
TORMIL_TARGET_AVX2 inline void layerSigmoids(const SigmoidContext&, double* x, std::int64_t n) {
    const __m256d one = _mm256_set1_pd(1.0);
    std::int64_t v = 0;
    for (; v + 8 <= n; v += 8) {
        __m256d e0 = _mm256_loadu_pd(x + v);
        __m256d e1 = _mm256_loadu_pd(x + v + 4);
        exp_detail::exponentialTwo4(e0, e1);
        _mm256_storeu_pd(x + v, _mm256_div_pd(one, _mm256_add_pd(e0, one)));
        _mm256_storeu_pd(x + v + 4, _mm256_div_pd(one, _mm256_add_pd(e1, one)));
    }
    if (v < n) {
        const __m256d e = exp_detail::exponential4(_mm256_loadu_pd(x + v));
        _mm256_storeu_pd(x + v, _mm256_div_pd(one, _mm256_add_pd(e, one)));
    }
}

}  // namespace lanes_avx2

#if TORMIL_AVX512_KERNELS

namespace lanes_avx512 {

// One block is a YMM register, as for AVX2; two blocks side by side are one
// ZMM register, each half read from and written to its own block, so the
// blocks keep the layout of every other instruction set. The sigmoids run
// the exponential inline on eight values at a time, its table registers
// loaded once per kernel call. Lanes is AVX2's with this namespace's
// attribute, as every helper of a kernel carries its kernel's.
struct Lanes {
    using V = __m256d;
    TORMIL_TARGET_AVX512 static V zero() { return _mm256_setzero_pd(); }
    TORMIL_TARGET_AVX512 static V set(double a) { return _mm256_set1_pd(a); }
    TORMIL_TARGET_AVX512 static V load(const double* p) { return _mm256_loadu_pd(p); }
    TORMIL_TARGET_AVX512 static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
    TORMIL_TARGET_AVX512 static V add(V a, V b) { return _mm256_add_pd(a, b); }
    TORMIL_TARGET_AVX512 static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    TORMIL_TARGET_AVX512 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    TORMIL_TARGET_AVX512 static V div(V a, V b) { return _mm256_div_pd(a, b); }
};
struct Pair {
    static constexpr int kBlocks = 2;
    // Sixteen units' sums and the input take 17 of the 32 registers; each
    // weight goes into its product straight from memory, broadcast.
    static constexpr int kUnits = 16;
    using V = __m512d;
    using C = __m512d;
    TORMIL_TARGET_AVX512 static V zero() { return _mm512_setzero_pd(); }
    TORMIL_TARGET_AVX512 static C constant(double a) { return _mm512_set1_pd(a); }
    TORMIL_TARGET_AVX512 static V load(const double* const (&p)[2], std::int64_t o) {
        return _mm512_maskz_insertf64x4(exp_detail::kAllLanes,
                                        _mm512_castpd256_pd512(_mm256_loadu_pd(p[0] + o)),
                                        _mm256_loadu_pd(p[1] + o), 1);
    }
    TORMIL_TARGET_AVX512 static void store(double* const (&p)[2], std::int64_t o, V a) {
        _mm256_storeu_pd(p[0] + o, _mm512_maskz_extractf64x4_pd(0x0f, a, 0));
        _mm256_storeu_pd(p[1] + o, _mm512_maskz_extractf64x4_pd(0x0f, a, 1));
    }
    TORMIL_TARGET_AVX512 static V add(V a, V b) { return _mm512_add_pd(a, b); }
    TORMIL_TARGET_AVX512 static V plusConstant(V a, C c) { return _mm512_add_pd(a, c); }
    TORMIL_TARGET_AVX512 static V timesConstant(V a, C c) { return _mm512_mul_pd(a, c); }
    TORMIL_TARGET_AVX512 static V constantTimes(C c, V a) { return _mm512_mul_pd(c, a); }
    TORMIL_TARGET_AVX512 static V byConstant(V a, C c) { return _mm512_div_pd(a, c); }
    template <int N>
    TORMIL_TARGET_AVX512 static void addProducts(V (&s)[N], const double* const (&p)[2],
                                                 std::int64_t o, const C (&c)[N]) {
        const V v = load(p, o);
        for (int k = 0; k < N; ++k) {
            s[k] = _mm512_add_pd(s[k], _mm512_mul_pd(v, c[k]));
        }
    }
};
using SigmoidContext = exp_detail::Exp512Tables;
TORMIL_TARGET_AVX512 inline SigmoidContext sigmoidContext() {
    return exp_detail::loadExp512Tables();
}
// f = 1.0 / (exp(x) + 1.0) for n values in place, n a multiple of four.
TORMIL_TARGET_AVX512 inline void layerSigmoids(const SigmoidContext& tables, double* x,
                                             std::int64_t n) {
    const __m512d one = _mm512_set1_pd(1.0);
    std::int64_t v = 0;
    for (; v + 16 <= n; v += 16) {
        __m512d e0 = _mm512_loadu_pd(x + v);
        __m512d e1 = _mm512_loadu_pd(x + v + 8);
        exp_detail::exponentialTwo512(tables, e0, e1);
        _mm512_storeu_pd(x + v, _mm512_div_pd(one, _mm512_add_pd(e0, one)));
        _mm512_storeu_pd(x + v + 8, _mm512_div_pd(one, _mm512_add_pd(e1, one)));
    }
    for (; v + 8 <= n; v += 8) {
        const __m512d e = exp_detail::exponential512(tables, _mm512_loadu_pd(x + v));
        _mm512_storeu_pd(x + v, _mm512_div_pd(one, _mm512_add_pd(e, one)));
    }
    if (v < n) {
        // Four values: plain 32-byte moves, since a masked store is not
        // forwarded to the loads that read these values right after.
        const __m512d x4 = _mm512_maskz_insertf64x4(exp_detail::kAllLanes, _mm512_setzero_pd(),
                                                    _mm256_loadu_pd(x + v), 0);
        const __m512d e = exp_detail::exponential512(tables, x4);
        const __m512d f = _mm512_div_pd(one, _mm512_add_pd(e, one));
        _mm256_storeu_pd(x + v, _mm512_maskz_extractf64x4_pd(0x0f, f, 0));
    }
}

}  // namespace lanes_avx512

#endif  // TORMIL_AVX512_KERNELS

#endif  // TORMIL_LANES_X86

}  // namespace tormil
