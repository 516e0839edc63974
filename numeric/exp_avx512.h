#pragma once

// The exponential on eight AVX-512 lanes, inline, for the kernels compiled
// for AVX-512 (exp.cpp's array form and the lane kernels of the forward
// pass). Include only where TORMIL_AVX512_KERNELS is 1, and call only once
// the processor has been found to have AVX-512 F.
//
// It is approximate() of exp.h with the table kept in registers: 2^(i/512)
// is formed as the product of a coarse entry 2^(a/16) and a fine one
// 2^(b/512), i = 32 a + b, each picked by a permute from the sixteen or
// thirty-two values that Exp512Tables holds, and the sum is gathered with
// fused multiply-adds in fewer operations than the scalar form's; exp.h
// derives its error bound, which is the scalar form's. The rounding test is
// the same, so every lane it decides is the correctly rounded result, which
// every other form of the exponential gives too.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "numeric/exp.h"
#include "numeric/exp_table.h"
#include "numeric/simd_target.h"

namespace tormil::exp_detail {

// GCC 12 warns of an unset value inside the plain forms of some of these
// intrinsics (their unset pass-through operand); the forms that zero the
// lanes a mask leaves out, with every lane in the mask, are the same
// instructions without it.
inline constexpr __mmask8 kAllLanes = 0xff;

// The table registers, loaded once per array (or per layer) rather than per
// call: the leading parts and the remainders of the coarse entries (8 each)
// and of the fine ones (16 + 16 each).
struct Exp512Tables {
    __m512d coarseHigh[2];
    __m512d coarseLow[2];
    __m512d fineHigh[4];
    __m512d fineLow[4];
};

TORMIL_TARGET_AVX512 inline Exp512Tables loadExp512Tables() {
    Exp512Tables t;
    for (int j = 0; j < 2; ++j) {
        t.coarseHigh[j] = _mm512_load_pd(kExpCoarse + 8 * j);
        t.coarseLow[j] = _mm512_load_pd(kExpCoarse + 16 + 8 * j);
    }
    for (int j = 0; j < 4; ++j) {
        t.fineHigh[j] = _mm512_load_pd(kExpFine + 8 * j);
        t.fineLow[j] = _mm512_load_pd(kExpFine + 32 + 8 * j);
    }
    return t;
}

// The thirty-two-entry lookup: entries b & 15 of the first and of the second
// half, then the one that bit 4 of b names.
TORMIL_TARGET_AVX512 inline __m512d lookUp32(const __m512d (&table)[4], __m512i b,
                                             __mmask8 upper) {
    const __m512d first = _mm512_permutex2var_pd(table[0], b, table[1]);
    const __m512d second = _mm512_permutex2var_pd(table[2], b, table[3]);
    return _mm512_mask_blend_pd(upper, first, second);
}

// approximate() on eight lanes: the four parts whose sum approximates
// 2^(i/512) e^r for each lane (see exp.h for the bound), and k.
struct Approximation512 {
    __m512d high;
    __m512d tail;
    __m512d linear;
    __m512d poly;
    __m512i k;
    __m512d kf;  // k as a double
};

TORMIL_TARGET_AVX512 inline Approximation512 approximate512(const Exp512Tables& tables,
                                                            __m512d vx) {
    // k = round(x 512/ln2), the product exact inside the fused operation; kd
    // holds k in its low bits, which pick the table entries directly (a
    // permute reads the low four bits of each index and ignores the rest).
    const __m512d shifter = _mm512_set1_pd(kShifter);
    const __m512d kd = _mm512_fmadd_pd(vx, _mm512_set1_pd(kInvStep), shifter);
    const __m512d kf = _mm512_sub_pd(kd, shifter);
    const __m512d t = _mm512_fnmadd_pd(kf, _mm512_set1_pd(kStepHigh), vx);  // exact
    const __m512d c = _mm512_mul_pd(kf, _mm512_set1_pd(kStepLow));
    const __m512d r = _mm512_sub_pd(t, c);

    // T = 2^(a/16) 2^(b/512) = (h1 + l1)(h2 + l2) ~ ph + tl, ph = fl(h1 h2)
    // a full double and tl the rest: the exact remainder of the product and
    // the cross terms.
    const __m512i kbits = _mm512_castpd_si512(kd);
    const __m512i a = _mm512_maskz_srli_epi64(kAllLanes, kbits, 5);
    const __mmask8 upper = _mm512_test_epi64_mask(kbits, _mm512_set1_epi64(16));
    const __m512d h1 = _mm512_permutex2var_pd(tables.coarseHigh[0], a, tables.coarseHigh[1]);
    const __m512d l1 = _mm512_permutex2var_pd(tables.coarseLow[0], a, tables.coarseLow[1]);
    const __m512d h2 = lookUp32(tables.fineHigh, kbits, upper);
    const __m512d l2 = lookUp32(tables.fineLow, kbits, upper);
    const __m512d ph = _mm512_mul_pd(h1, h2);
    const __m512d pl = _mm512_fmsub_pd(h1, h2, ph);  // exact
    const __m512d cross = _mm512_fmadd_pd(h1, l2, _mm512_mul_pd(l1, h2));
    const __m512d tl = _mm512_add_pd(pl, cross);

    // T (1 + r) = ph + ph t - ph c + tl (1 + r): s = fl(ph + ph t) and
    // its rounding error e1 (ph - s is exact), then the small terms.
    const __m512d s = _mm512_fmadd_pd(ph, t, ph);
    const __m512d e1 = _mm512_fmadd_pd(ph, t, _mm512_sub_pd(ph, s));
    const __m512d linear = _mm512_fnmadd_pd(ph, c, e1);
    const __m512d tail = _mm512_fmadd_pd(tl, r, tl);

    // T (e^r - 1 - r) = (T' r^2) (a + r^2 b2), T' = fl(ph + tl),
    // a = 1/2 + r/6, b2 = 1/24 + r/120 + r^2/720.
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d pa = _mm512_fmadd_pd(r, _mm512_set1_pd(kInvFactorial3), _mm512_set1_pd(0.5));
    const __m512d pb =
        _mm512_fmadd_pd(r, _mm512_set1_pd(kInvFactorial5), _mm512_set1_pd(kInvFactorial4));
    const __m512d pb2 = _mm512_fmadd_pd(r2, _mm512_set1_pd(kInvFactorial6), pb);
    const __m512d tr2 = _mm512_mul_pd(_mm512_add_pd(ph, tl), r2);
    const __m512d poly = _mm512_mul_pd(tr2, _mm512_fmadd_pd(r2, pb2, pa));

    const __m512i k = _mm512_sub_epi64(kbits, _mm512_castpd_si512(shifter));
    return {s, tail, linear, poly, k, kf};
}

// The rounding test of exponentialFast() on eight lanes. Returns the lanes'
// results and, in *decided, a bit for each lane whose result is final (the
// others must go to exponentialRest).
TORMIL_TARGET_AVX512 inline __m512d exponentialLanes512(const Exp512Tables& tables, __m512d vx,
                                                        __mmask8* decided) {
    const Approximation512 p = approximate512(tables, vx);
    const __m512d bound = _mm512_set1_pd(kErrorBound);
    const __m512d small = _mm512_add_pd(_mm512_add_pd(p.tail, p.linear), p.poly);
    const __m512d lo = _mm512_add_pd(p.high, _mm512_sub_pd(small, bound));
    const __m512d hi = _mm512_add_pd(p.high, _mm512_add_pd(small, bound));
    const __mmask8 inRange =
        _mm512_cmp_pd_mask(_mm512_abs_pd(vx), _mm512_set1_pd(kFastLimit), _CMP_LE_OQ);
    *decided = _mm512_mask_cmp_pd_mask(inRange, lo, hi, _CMP_EQ_OQ);
    // lo 2^floor(k / 512), exact in the range decided here.
    return _mm512_maskz_scalef_pd(kAllLanes, lo, _mm512_mul_pd(p.kf, _mm512_set1_pd(0x1p-9)));
}

// The eight results with the undecided lanes replaced by exponentialRest of
// their inputs. Out of line, so that the common path needs no stack frame.
TORMIL_TARGET_AVX512 __m512d finishLanes512(__m512d vx, __m512d vy, __mmask8 decided);

// exponentialLanes512 with its undecided lanes finished.
TORMIL_TARGET_AVX512 inline __m512d exponential512(const Exp512Tables& tables, __m512d vx) {
    __mmask8 decided;
    const __m512d vy = exponentialLanes512(tables, vx, &decided);
    return decided == 0xff ? vy : finishLanes512(vx, vy, decided);
}

// exponential512 of two vectors in place, side by side: two independent
// chains for the processor, and one test of both for the common case.
TORMIL_TARGET_AVX512 inline void exponentialTwo512(const Exp512Tables& tables, __m512d& v0,
                                                   __m512d& v1) {
    __mmask8 d0;
    __mmask8 d1;
    __m512d y0 = exponentialLanes512(tables, v0, &d0);
    __m512d y1 = exponentialLanes512(tables, v1, &d1);
    if ((d0 & d1) != 0xff) {
        y0 = d0 == 0xff ? y0 : finishLanes512(v0, y0, d0);
        y1 = d1 == 0xff ? y1 : finishLanes512(v1, y1, d1);
    }
    v0 = y0;
    v1 = y1;
}

}  // namespace tormil::exp_detail
