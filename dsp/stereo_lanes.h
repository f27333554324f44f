#pragma once
#include "strova/data/type_v4.h"

// A stereo frame in lanes 0 (left) and 1 (right) of a four-lane vector; lanes 2 and 3 are zero
// on the way in and ignored on the way out.
namespace DSP::Lanes
{
inline Strova::Vec::F4 LoadStereo(float left, float right)
{
    return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
}
inline float Left(Strova::Vec::F4 x) { return _mm_cvtss_f32(x.v); }
inline float Right(Strova::Vec::F4 x)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(1, 1, 1, 1)));
}
inline void StoreStereo(Strova::Vec::F4 x, float& left, float& right)
{
    left = Left(x);
    right = Right(x);
}
// Lane i copied into all four lanes.
template <int i> inline Strova::Vec::F4 Broadcast(Strova::Vec::F4 x)
{
    return _mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(i, i, i, i));
}
} // namespace DSP::Lanes
