#pragma once
#include "strova/data/type_v4.h"

#include <initializer_list>

// A sample that is no number (or infinite) reaching an effect's feedback or filter state would
// stay there for good and spoil every later block. The effects check their state once a block
// with this and start that state again from silence when it fails.
namespace Tessaline::Engine::Effects
{
// Every lane of every vector finite: x - x is 0 then, and no number otherwise.
inline bool Finite(std::initializer_list<Strova::Vec::F4> values)
{
    __m128 all = _mm_setzero_ps();
    for (const Strova::Vec::F4& v : values)
        all = _mm_add_ps(all, _mm_sub_ps(v.v, v.v));
    return _mm_movemask_ps(_mm_cmpeq_ps(all, _mm_setzero_ps())) == 0xF;
}

// A host may set a rate of 0, a negative one or no number: every coefficient and delay taken
// from it would be no number too, and the reverb's glides would keep that for good. The
// effects keep the last rate they could use instead.
inline bool UsableRate(float rate) { return rate > 0.0f && rate <= 3.4e38f; }
} // namespace Tessaline::Engine::Effects
