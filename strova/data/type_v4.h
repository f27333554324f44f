#pragma once
#include "strova/data/vec.h"

#include <emmintrin.h>

#include <cmath>

// The four-lane float vector of the audio kernels: one voice, or one stereo side, per lane.
// Everything is inline so kernels keep their values in registers.
namespace Strova::Vec
{
template <typename T> struct TypeV4;

template <> struct alignas(16) TypeV4<float>
{
    V4 v;

    TypeV4() : v(_mm_setzero_ps()) {}
    TypeV4(V4 value) : v(value) {}
    TypeV4(float all) : v(_mm_set1_ps(all)) {}
    TypeV4(float l0, float l1, float l2, float l3) : v(_mm_setr_ps(l0, l1, l2, l3)) {}

    static TypeV4 Load(const float* aligned) { return _mm_load_ps(aligned); }
    static TypeV4 LoadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    void Store(float* aligned) const { _mm_store_ps(aligned, v); }
    void StoreUnaligned(float* p) const { _mm_storeu_ps(p, v); }

    float operator[](int lane) const
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        return lanes[lane & 3];
    }
    void Set(int lane, float value)
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        lanes[lane & 3] = value;
        v = _mm_load_ps(lanes);
    }

    friend TypeV4 operator+(TypeV4 a, TypeV4 b) { return _mm_add_ps(a.v, b.v); }
    friend TypeV4 operator-(TypeV4 a, TypeV4 b) { return _mm_sub_ps(a.v, b.v); }
    friend TypeV4 operator*(TypeV4 a, TypeV4 b) { return _mm_mul_ps(a.v, b.v); }
    friend TypeV4 operator/(TypeV4 a, TypeV4 b) { return _mm_div_ps(a.v, b.v); }
    friend TypeV4 operator-(TypeV4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
    TypeV4& operator+=(TypeV4 b) { return *this = *this + b; }
    TypeV4& operator-=(TypeV4 b) { return *this = *this - b; }
    TypeV4& operator*=(TypeV4 b) { return *this = *this * b; }

    // Lane masks: all bits set where the comparison holds.
    friend TypeV4 operator<(TypeV4 a, TypeV4 b) { return _mm_cmplt_ps(a.v, b.v); }
    friend TypeV4 operator<=(TypeV4 a, TypeV4 b) { return _mm_cmple_ps(a.v, b.v); }
    friend TypeV4 operator>(TypeV4 a, TypeV4 b) { return _mm_cmpgt_ps(a.v, b.v); }
    friend TypeV4 operator>=(TypeV4 a, TypeV4 b) { return _mm_cmpge_ps(a.v, b.v); }
    friend TypeV4 operator&(TypeV4 a, TypeV4 b) { return _mm_and_ps(a.v, b.v); }
    friend TypeV4 operator|(TypeV4 a, TypeV4 b) { return _mm_or_ps(a.v, b.v); }
    friend TypeV4 operator^(TypeV4 a, TypeV4 b) { return _mm_xor_ps(a.v, b.v); }

    // Bit i set where lane i's sign bit is set (as after a comparison).
    int Mask() const { return _mm_movemask_ps(v); }
};

using F4 = TypeV4<float>;

inline F4 Min(F4 a, F4 b) { return _mm_min_ps(a.v, b.v); }
inline F4 Max(F4 a, F4 b) { return _mm_max_ps(a.v, b.v); }
inline F4 Clamp(F4 x, F4 lo, F4 hi) { return Min(Max(x, lo), hi); }
inline F4 Abs(F4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
// b where the mask is set, a elsewhere.
inline F4 Select(F4 mask, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(mask.v, b.v), _mm_andnot_ps(mask.v, a.v)); }
inline F4 Sqrt(F4 a) { return _mm_sqrt_ps(a.v); }

// The processor's reciprocal estimate (about 12 bits; its low bits differ between makers).
inline F4 RcpEstimate(F4 a) { return _mm_rcp_ps(a.v); }
// The estimate refined by one Newton step: r (2 - a r).
inline F4 Rcp(F4 a)
{
    F4 r = RcpEstimate(a);
    return r * (F4(2.0f) - a * r);
}
inline float RcpEstimate(float a) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(a))); }
inline float Rcp(float a)
{
    float r = RcpEstimate(a);
    return r * (2.0f - a * r);
}

// The framework's quartic 2^x: x clamped to [kExp2_min, kExp2_max]; k the integer nearest to
// x - 0.5 (ties to even), f = x - k in [0, 1); 2^k built in the exponent bits times a quartic in f.
inline F4 Exp2(F4 x)
{
    x = Clamp(x, F4(kExp2_min), F4(kExp2_max));
    __m128i k = _mm_cvtps_epi32(_mm_sub_ps(x.v, _mm_set1_ps(0.5f)));
    F4 f = x - F4(_mm_cvtepi32_ps(k));
    F4 p = ((((F4(0.013534167f) * f + F4(0.052011464f)) * f + F4(0.24144275f)) * f + F4(0.69300383f)) * f +
            F4(1.0000026f));
    __m128i e = _mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23);
    return p * F4(_mm_castsi128_ps(e));
}
inline float Exp2(float x) { return Exp2(F4(x))[0]; }

// The parameter mappings' cubic 2^x: n the integer nearest to x (ties to even), f = x - n,
// 2^n (1 + f (0.693 + f (0.242 + f 0.056))). Not interchangeable with the quartic above.
inline F4 Exp2Cubic(F4 x)
{
    x = Clamp(x, F4(-126.0f), F4(127.0f));
    __m128i n = _mm_cvtps_epi32(x.v);
    F4 f = x - F4(_mm_cvtepi32_ps(n));
    F4 p = F4(1.0f) + f * (F4(0.693f) + f * (F4(0.242f) + f * F4(0.056f)));
    __m128i e = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23);
    return p * F4(_mm_castsi128_ps(e));
}
inline float Exp2Cubic(float x) { return Exp2Cubic(F4(x))[0]; }

// The lane type of four-lane masks: all bits set is true, zero is false.
struct Boolean
{
};

template <> struct alignas(16) TypeV4<Boolean>
{
    V4 v;

    TypeV4() : v(_mm_setzero_ps()) {}
    TypeV4(V4 value) : v(value) {}
    explicit TypeV4(bool all) : v(all ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps()) {}
    // Lane i true where bit i of the mask is set.
    static TypeV4 FromMask(int mask)
    {
        const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
        const __m128i m = _mm_and_si128(_mm_set1_epi32(mask), bits);
        return _mm_castsi128_ps(_mm_cmpeq_epi32(m, bits));
    }

    friend TypeV4 operator&(TypeV4 a, TypeV4 b) { return _mm_and_ps(a.v, b.v); }
    friend TypeV4 operator|(TypeV4 a, TypeV4 b) { return _mm_or_ps(a.v, b.v); }
    int Mask() const { return _mm_movemask_ps(v); }
};

using B4 = TypeV4<Boolean>;

namespace Detail
{
// The lowest free lane of a 4-bit mask of busy lanes (bit k = lane k); 4 when all are busy.
inline constexpr u8 kFree[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};
} // namespace Detail
} // namespace Strova::Vec
