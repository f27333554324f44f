#pragma once
#include "strova/data/type_v4.h"

// Lane access for the voice kernels: one element of a lane vector, lane masks stored as four
// 32-bit words, and the vector unit's min and max on single floats (the second operand wins
// when either is NaN, so a NaN clamped against a bound gives the bound).
namespace SamplerV3::Lanes
{
using F4 = Strova::Vec::F4;

inline float& At(F4& v, Strova::u32 lane) { return reinterpret_cast<float*>(&v.v)[lane & 3]; }
inline float At(const F4& v, Strova::u32 lane) { return reinterpret_cast<const float*>(&v.v)[lane & 3]; }
inline F4 LoadMask(const Strova::s32* mask) { return F4::Load(reinterpret_cast<const float*>(mask)); }
inline void StoreMask(Strova::s32* mask, F4 value) { value.Store(reinterpret_cast<float*>(mask)); }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Min(float a, float b) { return a < b ? a : b; }
} // namespace SamplerV3::Lanes
