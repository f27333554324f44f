/*
 * Wraps AVX and FMA intrinsics in a stateless struct of static functions, so that kernels can be
 * written against its vector types, lane count and operation names instead of raw intrinsics.
 * Arithmetic, comparisons and bit operations map to single intrinsics; comparisons return lane
 * masks that feed the bit operations and the select. The interleaved and pair loaders split (re,
 * im) data into two vectors, and each has a matching store that undoes its lane order, so the two
 * families must not be mixed on one buffer.
 */
#pragma once
// Only for translation units built with AVX2 and FMA enabled.
#include "dsp/fft_pair_order.h"

#include <immintrin.h>

namespace DSP::Simd
{
// Eight-lane operations. Buffers are only promised 16-byte alignment, so every access is
// unaligned.
struct Avx2
{
    using V = __m256;
    using I = __m256i;
    static constexpr int kLanes = 8;

    [[gnu::always_inline]] static V Load(const float* p) { return _mm256_loadu_ps(p); }
    [[gnu::always_inline]] static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
    [[gnu::always_inline]] static V Add(V a, V b) { return _mm256_add_ps(a, b); }
    [[gnu::always_inline]] static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
    [[gnu::always_inline]] static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
    [[gnu::always_inline]] static V Div(V a, V b) { return _mm256_div_ps(a, b); }
    // Computes a * b + c with a single rounding, so results can differ in the last bit from Mul
    // followed by Add.
    [[gnu::always_inline]] static V MulAdd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    [[gnu::always_inline]] static V MulSub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    [[gnu::always_inline]] static V Set1(float x) { return _mm256_set1_ps(x); }
    [[gnu::always_inline]] static V Zero() { return _mm256_setzero_ps(); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm256_and_ps(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm256_or_ps(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm256_xor_ps(a, b); }
    // The first operand is the inverted one: (~a) & b.
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm256_andnot_ps(a, b); }
    // The comparisons are ordered and quiet: a lane holding NaN gives an all-zero mask, in Equal
    // too.
    [[gnu::always_inline]] static V Less(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    [[gnu::always_inline]] static V Greater(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    [[gnu::always_inline]] static V Equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    // Takes a where the mask is set, else b; the intrinsic wants them the other way round. Only
    // the sign bit of each mask lane is looked at.
    [[gnu::always_inline]] static V Select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
    // About 12 bits are right here and in RsqrtEstimate; full float precision needs a refinement
    // step.
    [[gnu::always_inline]] static V RcpEstimate(V a) { return _mm256_rcp_ps(a); }
    [[gnu::always_inline]] static V RsqrtEstimate(V a) { return _mm256_rsqrt_ps(a); }
    // Rounds toward zero, so -1.7 gives -1; NaN and values outside the int range give 0x80000000.
    [[gnu::always_inline]] static I Truncate(V a) { return _mm256_cvttps_epi32(a); }
    [[gnu::always_inline]] static V FromInt(I a) { return _mm256_cvtepi32_ps(a); }
    [[gnu::always_inline]] static I IntAdd(I a, I b) { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static I IntAnd(I a, I b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static I IntSet1(int x) { return _mm256_set1_epi32(x); }
    [[gnu::always_inline]] static I IntEqual(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    template <int kBits> [[gnu::always_inline]] static I IntShiftLeft(I a)
    {
        return _mm256_slli_epi32(a, kBits);
    }
    // Reinterprets the bits without converting: 0x3F800000 becomes 1.0f, where FromInt would give
    // 1065353216.0f.
    [[gnu::always_inline]] static V AsFloat(I a) { return _mm256_castsi256_ps(a); }

    [[gnu::always_inline]] static void LoadInterleaved(const float* p, V& re, V& im)
    {
        V a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        // The shuffles below work within 128-bit halves, so the halves are regrouped first: lo
        // holds floats 0-3 and 8-11, hi 4-7 and 12-15. That makes re floats 0, 2, 4 .. 14 in
        // order.
        V lo = _mm256_permute2f128_ps(a, b, 0x20), hi = _mm256_permute2f128_ps(a, b, 0x31);
        re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
    [[gnu::always_inline]] static void StoreInterleaved(float* p, V re, V im)
    {
        // Unpacking leaves pairs 0, 1, 4, 5 in lo and 2, 3, 6, 7 in hi; the permutes then join the
        // low halves and the high halves into memory order.
        V lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    // Pairs in an order of their own, for code that only needs each lane to keep its pair: lane i
    // holds pair kPairOrder[i], so each direction takes two shuffles instead of four.
    static constexpr const int (&kPairOrder)[8] = DSP::Detail::kEightLanePairOrder;
    [[gnu::always_inline]] static void LoadPairs(const float* p, V& re, V& im)
    {
        V a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        // Without the regrouping, re holds floats 0, 2, 8, 10, 4, 6, 12, 14, which are pairs 0, 1,
        // 4, 5, 2, 3, 6, 7.
        re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    [[gnu::always_inline]] static void StorePairs(float* p, V re, V im)
    {
        // Lanes 0, 1, 4, 5 hold pairs 0 to 3, so the low unpack is already the first half of
        // memory.
        _mm256_storeu_ps(p, _mm256_unpacklo_ps(re, im));
        _mm256_storeu_ps(p + 8, _mm256_unpackhi_ps(re, im));
    }
    [[gnu::always_inline]] static void Transpose(V (&v)[8])
    {
        V t[8], u[8];
        for (int i = 0; i < 8; i += 2)
        {
            t[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
            t[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
        }
        // Afterwards u[c] holds columns c and c + 4 of rows 0-3, and u[c + 4] the same columns of
        // rows 4-7.
        for (int i = 0; i < 8; i += 4)
        {
            u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
            u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        // Low halves join into column i, high halves into column i + 4.
        for (int i = 0; i < 4; ++i)
        {
            v[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
            v[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
        }
    }
};
} // namespace DSP::Simd
