#pragma once
// Only for translation units built with AVX-512F enabled.
#include <immintrin.h>

namespace DSP::Simd
{
// Sixteen-lane operations, the subset the transform kernels use. Buffers are only promised 16-byte
// alignment, so every access is unaligned.
struct Avx512
{
    using V = __m512;
    static constexpr int kLanes = 16;

    [[gnu::always_inline]] static V Load(const float* p) { return _mm512_loadu_ps(p); }
    [[gnu::always_inline]] static void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
    [[gnu::always_inline]] static V Add(V a, V b) { return _mm512_add_ps(a, b); }
    [[gnu::always_inline]] static V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
    [[gnu::always_inline]] static V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
    [[gnu::always_inline]] static V MulAdd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    [[gnu::always_inline]] static V MulSub(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
    [[gnu::always_inline]] static V Set1(float x) { return _mm512_set1_ps(x); }
    [[gnu::always_inline]] static V Zero() { return _mm512_setzero_ps(); }

    [[gnu::always_inline]] static void LoadInterleaved(const float* p, V& re, V& im)
    {
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        V a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16);
        re = _mm512_permutex2var_ps(a, even, b);
        im = _mm512_permutex2var_ps(a, odd, b);
    }
    [[gnu::always_inline]] static void StoreInterleaved(float* p, V re, V im)
    {
        const __m512i lo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const __m512i hi = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        _mm512_storeu_ps(p, _mm512_permutex2var_ps(re, lo, im));
        _mm512_storeu_ps(p + 16, _mm512_permutex2var_ps(re, hi, im));
    }
    // Pairs in their own order (the wider sets have a cheaper one).
    static constexpr int kPairOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    [[gnu::always_inline]] static void LoadPairs(const float* p, V& re, V& im) { LoadInterleaved(p, re, im); }
    [[gnu::always_inline]] static void StorePairs(float* p, V re, V im) { StoreInterleaved(p, re, im); }
    // v[i] lane j becomes v[j] lane i.
    [[gnu::always_inline]] static void Transpose(V (&v)[16])
    {
        V t[16], u[16];
        for (int i = 0; i < 16; i += 2)
        {
            t[i] = _mm512_unpacklo_ps(v[i], v[i + 1]);
            t[i + 1] = _mm512_unpackhi_ps(v[i], v[i + 1]);
        }
        // Within each 128-bit block, rows 4g .. 4g + 3 are now transposed in u[4g .. 4g + 3].
        for (int i = 0; i < 16; i += 4)
        {
            u[i] = _mm512_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 1] = _mm512_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
            u[i + 2] = _mm512_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
            u[i + 3] = _mm512_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        // Then the 4 x 4 matrix of 128-bit blocks is transposed: block c of row group g goes to
        // block g of row group c.
        for (int r = 0; r < 4; ++r)
        {
            V a0 = _mm512_shuffle_f32x4(u[r], u[4 + r], _MM_SHUFFLE(2, 0, 2, 0));  // g0c0 g0c2 g1c0 g1c2
            V a1 = _mm512_shuffle_f32x4(u[r], u[4 + r], _MM_SHUFFLE(3, 1, 3, 1));  // g0c1 g0c3 g1c1 g1c3
            V b0 = _mm512_shuffle_f32x4(u[8 + r], u[12 + r], _MM_SHUFFLE(2, 0, 2, 0));
            V b1 = _mm512_shuffle_f32x4(u[8 + r], u[12 + r], _MM_SHUFFLE(3, 1, 3, 1));
            v[r] = _mm512_shuffle_f32x4(a0, b0, _MM_SHUFFLE(2, 0, 2, 0));      // c0 of g0 g1 g2 g3
            v[8 + r] = _mm512_shuffle_f32x4(a0, b0, _MM_SHUFFLE(3, 1, 3, 1));  // c2
            v[4 + r] = _mm512_shuffle_f32x4(a1, b1, _MM_SHUFFLE(2, 0, 2, 0));  // c1
            v[12 + r] = _mm512_shuffle_f32x4(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)); // c3
        }
    }
};
} // namespace DSP::Simd
