/*
 * Instantiates the shared maths kernels for SSE2 and wraps them as inline functions on four floats
 * at once. The kernels header is included inside Detail, so its template belongs to that
 * namespace, and the SSE2 traits must be included before it.
 */
#pragma once
#include "dsp/simd_sse2.h"

namespace DSP::Vec
{
namespace Detail
{
#include "dsp/vector_math_kernels.h"
using Sse2Math = VectorMath<Simd::Sse2>;
} // namespace Detail

// Four-lane maths of the DSP kernels.
inline __m128 Sin(__m128 x) { return Detail::Sse2Math::Sin(x); }
inline __m128 Cos(__m128 x) { return Detail::Sse2Math::Cos(x); }
inline void SinCos(__m128 x, __m128& sine, __m128& cosine) { Detail::Sse2Math::SinCos(x, sine, cosine); }
inline __m128 Atan(__m128 x) { return Detail::Sse2Math::Atan(x); }
inline __m128 Atan2(__m128 y, __m128 x) { return Detail::Sse2Math::Atan2(y, x); }
inline __m128 Reciprocal(__m128 x) { return Detail::Sse2Math::Reciprocal(x); }
inline __m128 ReciprocalSqrt(__m128 x) { return Detail::Sse2Math::ReciprocalSqrt(x); }
} // namespace DSP::Vec
