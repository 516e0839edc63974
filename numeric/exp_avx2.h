#pragma once

// The exponential on four AVX2 lanes, inline, for the kernels compiled for
// AVX2 (exp.cpp's array form and the lane kernels, whose short rows would
// otherwise pay a call and the array form's set-up for a handful of values).
// Include only on x86-64, and call only once the processor has been found to
// have AVX2.
//
// It is approximate() and the rounding test of exponentialFast() (exp.h),
// the same operations in the same order on each lane, so every lane it
// decides is the correctly rounded result; the others go to
// exponentialRest.

#include <immintrin.h>

#include <cstdint>

#include "numeric/exp.h"
#include "numeric/exp_table.h"
#include "numeric/simd_target.h"

namespace tormil::exp_detail {

// approximate() and the rounding test of exponentialFast() on four lanes, the
// same operations in the same order. Returns the lanes' results and, in
// *decided, a bit for each lane whose result is final.
TORMIL_TARGET_AVX2 inline __m256d exponentialLanes(__m256d vx, int* decided) {
    const __m256d shifter = _mm256_set1_pd(kShifter);
    const __m256d kd = _mm256_add_pd(_mm256_mul_pd(vx, _mm256_set1_pd(kInvStep)), shifter);
    const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(kd), _mm256_castpd_si256(shifter));
    const __m256d kf = _mm256_sub_pd(kd, shifter);
    const __m256d t = _mm256_sub_pd(vx, _mm256_mul_pd(kf, _mm256_set1_pd(kStepHigh)));
    const __m256d c = _mm256_mul_pd(kf, _mm256_set1_pd(kStepLow));
    const __m256d r = _mm256_sub_pd(t, c);

    // Each entry {th, tl} is one 16-byte load; two unpacks transpose them
    // (faster than two gathers on the processors measured).
    const __m256i mask = _mm256_set1_epi64x(511);
    alignas(32) std::int64_t index[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_and_si256(k, mask));
    const __m256d e02 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(kExpTable + 2 * index[0])),
                             _mm_load_pd(kExpTable + 2 * index[2]), 1);
    const __m256d e13 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(kExpTable + 2 * index[1])),
                             _mm_load_pd(kExpTable + 2 * index[3]), 1);
    const __m256d th = _mm256_unpacklo_pd(e02, e13);
    const __m256d tl = _mm256_unpackhi_pd(e02, e13);

    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d a =
        _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, _mm256_set1_pd(kInvFactorial3)));
    const __m256d b = _mm256_add_pd(_mm256_set1_pd(kInvFactorial4),
                                    _mm256_mul_pd(r, _mm256_set1_pd(kInvFactorial5)));
    const __m256d b2 = _mm256_add_pd(b, _mm256_mul_pd(r2, _mm256_set1_pd(kInvFactorial6)));
    const __m256d tr2 = _mm256_mul_pd(_mm256_add_pd(th, tl), r2);
    const __m256d poly =
        _mm256_add_pd(_mm256_mul_pd(tr2, a), _mm256_mul_pd(_mm256_mul_pd(tr2, r2), b2));

    const __m256d splitter = _mm256_set1_pd(kSplitter);
    const __m256d ta = _mm256_sub_pd(_mm256_add_pd(t, splitter), splitter);
    const __m256d tb = _mm256_sub_pd(t, ta);
    const __m256d high = _mm256_add_pd(th, _mm256_mul_pd(th, ta));
    const __m256d linear = _mm256_mul_pd(th, _mm256_sub_pd(tb, c));
    const __m256d tail = _mm256_add_pd(tl, _mm256_mul_pd(tl, r));

    const __m256d bound = _mm256_set1_pd(kErrorBound);
    const __m256d lo =
        _mm256_add_pd(high, _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(tail, bound), linear), poly));
    const __m256d hi =
        _mm256_add_pd(high, _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(tail, bound), linear), poly));
    const __m256d absX = _mm256_andnot_pd(_mm256_set1_pd(-0.0), vx);  // clears the sign
    const __m256d inRange = _mm256_cmp_pd(absX, _mm256_set1_pd(kFastLimit), _CMP_LE_OQ);
    const __m256d same = _mm256_cmp_pd(lo, hi, _CMP_EQ_OQ);
    *decided = _mm256_movemask_pd(_mm256_and_pd(inRange, same));

    // 2^e from the bits of k, as scaleOf().
    const __m256i e = _mm256_add_epi64(_mm256_slli_epi64(_mm256_andnot_si256(mask, k), 43),
                                       _mm256_set1_epi64x(std::int64_t{1023} << 52));
    return _mm256_mul_pd(lo, _mm256_castsi256_pd(e));
}

// The four results with the undecided lanes replaced by exponentialRest of
// their inputs. Out of line, so that the common path needs no stack frame.
TORMIL_TARGET_AVX2 __m256d finishLanes4(__m256d vx, __m256d vy, int decided);

// exponentialLanes with its undecided lanes finished.
TORMIL_TARGET_AVX2 inline __m256d exponential4(__m256d vx) {
    int decided;
    const __m256d vy = exponentialLanes(vx, &decided);
    return decided == 0xf ? vy : finishLanes4(vx, vy, decided);
}

// exponential4 of two vectors in place, side by side: two independent
// chains for the processor, and one test of both for the common case.
TORMIL_TARGET_AVX2 inline void exponentialTwo4(__m256d& v0, __m256d& v1) {
    int d0;
    int d1;
    __m256d y0 = exponentialLanes(v0, &d0);
    __m256d y1 = exponentialLanes(v1, &d1);
    if ((d0 & d1) != 0xf) {
        y0 = d0 == 0xf ? y0 : finishLanes4(v0, y0, d0);
        y1 = d1 == 0xf ? y1 : finishLanes4(v1, y1, d1);
    }
    v0 = y0;
    v1 = y1;
}

}  // namespace tormil::exp_detail
