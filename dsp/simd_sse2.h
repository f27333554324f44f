/*
 * Gives kernels a set of static, force-inlined operations on 128-bit registers, so that code
 * written against these names can change width by changing the type. Comparisons yield lanes of
 * all ones or all zeros, which the bitwise operations and Select take as masks. Nothing here holds
 * state.
 */
#pragma once
#include <emmintrin.h>

namespace DSP::Simd
{
// Four-lane operations on the x86-64 baseline; the shared kernels are written over these.
struct Sse2
{
    using V = __m128;
    using I = __m128i;
    static constexpr int kLanes = 4;

    // This load and the stores and pair operations below need p aligned to 16 bytes; a misaligned
    // address can fault.
    [[gnu::always_inline]] static V Load(const float* p) { return _mm_load_ps(p); }
    [[gnu::always_inline]] static void Store(float* p, V v) { _mm_store_ps(p, v); }
    [[gnu::always_inline]] static V Add(V a, V b) { return _mm_add_ps(a, b); }
    [[gnu::always_inline]] static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    [[gnu::always_inline]] static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    [[gnu::always_inline]] static V Div(V a, V b) { return _mm_div_ps(a, b); }
    // The baseline has no fused form: the product is rounded before the addition, so results can
    // differ slightly from FMA.
    [[gnu::always_inline]] static V MulAdd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    [[gnu::always_inline]] static V MulSub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
    [[gnu::always_inline]] static V Set1(float x) { return _mm_set1_ps(x); }
    [[gnu::always_inline]] static V Zero() { return _mm_setzero_ps(); }
    [[gnu::always_inline]] static V And(V a, V b) { return _mm_and_ps(a, b); }
    [[gnu::always_inline]] static V Or(V a, V b) { return _mm_or_ps(a, b); }
    [[gnu::always_inline]] static V Xor(V a, V b) { return _mm_xor_ps(a, b); }
    // The first operand is the inverted one, (~a) & b: with only sign bits set in a, the result is
    // |b|.
    [[gnu::always_inline]] static V AndNot(V a, V b) { return _mm_andnot_ps(a, b); }
    [[gnu::always_inline]] static V Less(V a, V b) { return _mm_cmplt_ps(a, b); }
    [[gnu::always_inline]] static V Greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
    [[gnu::always_inline]] static V Equal(V a, V b) { return _mm_cmpeq_ps(a, b); }
    // Picks bit by bit, so a mask lane that is neither all ones nor all zeros would mix bits of
    // both values.
    [[gnu::always_inline]] static V Select(V mask, V a, V b)
    {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    }
    // Good to about 12 bits; a caller needing more must refine it, for example with a
    // Newton-Raphson step.
    [[gnu::always_inline]] static V RcpEstimate(V a) { return _mm_rcp_ps(a); }
    [[gnu::always_inline]] static V RsqrtEstimate(V a) { return _mm_rsqrt_ps(a); }
    // Rounds toward zero, so -2.7 gives -2; NaN and values outside the int range give 0x80000000.
    [[gnu::always_inline]] static I Truncate(V a) { return _mm_cvttps_epi32(a); }
    [[gnu::always_inline]] static V FromInt(I a) { return _mm_cvtepi32_ps(a); }
    [[gnu::always_inline]] static I IntAdd(I a, I b) { return _mm_add_epi32(a, b); }
    [[gnu::always_inline]] static I IntAnd(I a, I b) { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static I IntSet1(int x) { return _mm_set1_epi32(x); }
    [[gnu::always_inline]] static I IntEqual(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    template <int kBits> [[gnu::always_inline]] static I IntShiftLeft(I a)
    {
        return _mm_slli_epi32(a, kBits);
    }
    // Reinterprets the bits, where FromInt converts the value: this is how an IntEqual result
    // becomes a mask for Select.
    [[gnu::always_inline]] static V AsFloat(I a) { return _mm_castsi128_ps(a); }

    [[gnu::always_inline]] static void LoadInterleaved(const float* p, V& re, V& im)
    {
        V a = _mm_load_ps(p), b = _mm_load_ps(p + 4);
        // From r0 i0 r1 i1 and r2 i2 r3 i3, the even elements give r0 r1 r2 r3 and the odd ones i0
        // i1 i2 i3.
        re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    [[gnu::always_inline]] static void StoreInterleaved(float* p, V re, V im)
    {
        _mm_store_ps(p, _mm_unpacklo_ps(re, im));
        _mm_store_ps(p + 4, _mm_unpackhi_ps(re, im));
    }
    // Pairs in their own order (the wider sets have a cheaper one).
    static constexpr int kPairOrder[4] = {0, 1, 2, 3};
    [[gnu::always_inline]] static void LoadPairs(const float* p, V& re, V& im) { LoadInterleaved(p, re, im); }
    [[gnu::always_inline]] static void StorePairs(float* p, V re, V im) { StoreInterleaved(p, re, im); }
    [[gnu::always_inline]] static void Transpose(V (&v)[4]) { _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]); }
};
} // namespace DSP::Simd
