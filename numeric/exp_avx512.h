#pragma once

// The exponential on eight AVX-512 lanes, inline, for the kernels compiled
// for AVX-512 (exp.cpp's array form and the lane kernels of the forward
// pass). Include only where TORMIL_AVX512_KERNELS is 1, and call only once
// the processor has been found to have AVX-512 F.
//
// It is approximate() of exp.h with the table kept in registers: 2^(i/512)
// is formed as the product of a coarse entry 2^(a/16) and a fine one
// 2^(b/512), i = 32 a + b, each picked by a permute from the sixteen or
// thirty-two values that Exp512Tables holds, then split as the 512-entry
// table is (a 27-bit leading part and a remainder). The error of the product
// and the fused multiply-adds are accounted for in exp.h; the rounding test
// is the same, so every lane it decides is the correctly rounded result,
// which every other form of the exponential gives too.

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
};

TORMIL_TARGET_AVX512 inline Approximation512 approximate512(const Exp512Tables& tables,
                                                            __m512d vx) {
    const __m512d shifter = _mm512_set1_pd(kShifter);
    const __m512d kd = _mm512_add_pd(_mm512_mul_pd(vx, _mm512_set1_pd(kInvStep)), shifter);
    const __m512i k = _mm512_sub_epi64(_mm512_castpd_si512(kd), _mm512_castpd_si512(shifter));
    const __m512d kf = _mm512_sub_pd(kd, shifter);
    const __m512d t = _mm512_sub_pd(vx, _mm512_mul_pd(kf, _mm512_set1_pd(kStepHigh)));
    const __m512d c = _mm512_mul_pd(kf, _mm512_set1_pd(kStepLow));
    const __m512d r = _mm512_sub_pd(t, c);

    // T = 2^(a/16) 2^(b/512) = (h1 + l1)(h2 + l2): h1 h2 exactly as ph + pl,
    // ph cut to 27 bits as th, and the rest gathered in tl.
    const __m512i a = _mm512_and_si512(_mm512_maskz_srli_epi64(kAllLanes, k, 5), _mm512_set1_epi64(15));
    const __m512i b = _mm512_and_si512(k, _mm512_set1_epi64(31));
    const __mmask8 upper = _mm512_test_epi64_mask(b, _mm512_set1_epi64(16));
    const __m512d h1 = _mm512_permutex2var_pd(tables.coarseHigh[0], a, tables.coarseHigh[1]);
    const __m512d l1 = _mm512_permutex2var_pd(tables.coarseLow[0], a, tables.coarseLow[1]);
    const __m512d h2 = lookUp32(tables.fineHigh, b, upper);
    const __m512d l2 = lookUp32(tables.fineLow, b, upper);
    const __m512d ph = _mm512_mul_pd(h1, h2);
    const __m512d pl = _mm512_fmsub_pd(h1, h2, ph);  // exact
    const __m512d splitter = _mm512_set1_pd(kSplitter);
    const __m512d th = _mm512_sub_pd(_mm512_add_pd(ph, splitter), splitter);
    const __m512d cross = _mm512_fmadd_pd(h1, l2, _mm512_mul_pd(l1, h2));
    const __m512d tl = _mm512_add_pd(_mm512_sub_pd(ph, th), _mm512_add_pd(pl, cross));

    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d pa = _mm512_fmadd_pd(r, _mm512_set1_pd(kInvFactorial3), _mm512_set1_pd(0.5));
    const __m512d pb =
        _mm512_fmadd_pd(r, _mm512_set1_pd(kInvFactorial5), _mm512_set1_pd(kInvFactorial4));
    const __m512d pb2 = _mm512_fmadd_pd(r2, _mm512_set1_pd(kInvFactorial6), pb);
    const __m512d tr2 = _mm512_mul_pd(_mm512_add_pd(th, tl), r2);
    const __m512d poly = _mm512_fmadd_pd(tr2, pa, _mm512_mul_pd(_mm512_mul_pd(tr2, r2), pb2));

    const __m512d ta = _mm512_sub_pd(_mm512_add_pd(t, splitter), splitter);
    const __m512d tb = _mm512_sub_pd(t, ta);
    const __m512d high = _mm512_fmadd_pd(th, ta, th);  // exact
    const __m512d linear = _mm512_mul_pd(th, _mm512_sub_pd(tb, c));
    const __m512d tail = _mm512_fmadd_pd(tl, r, tl);

    return {high, tail, linear, poly, k};
}

// The rounding test of exponentialFast() on eight lanes. Returns the lanes'
// results and, in *decided, a bit for each lane whose result is final (the
// others must go to exponentialRest).
TORMIL_TARGET_AVX512 inline __m512d exponentialLanes512(const Exp512Tables& tables, __m512d vx,
                                                        __mmask8* decided) {
    const Approximation512 p = approximate512(tables, vx);
    const __m512d bound = _mm512_set1_pd(kErrorBound);
    const __m512d lo = _mm512_add_pd(
        p.high, _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(p.tail, bound), p.linear), p.poly));
    const __m512d hi = _mm512_add_pd(
        p.high, _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(p.tail, bound), p.linear), p.poly));
    const __mmask8 inRange =
        _mm512_cmp_pd_mask(_mm512_abs_pd(vx), _mm512_set1_pd(kFastLimit), _CMP_LE_OQ);
    *decided = _mm512_mask_cmp_pd_mask(inRange, lo, hi, _CMP_EQ_OQ);

    // 2^e from the bits of k, as scaleOf().
    const __m512i e = _mm512_add_epi64(
        _mm512_maskz_slli_epi64(kAllLanes,
                                _mm512_and_si512(p.k, _mm512_set1_epi64(~std::int64_t{511})), 43),
        _mm512_set1_epi64(std::int64_t{1023} << 52));
    return _mm512_mul_pd(lo, _mm512_castsi512_pd(e));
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
