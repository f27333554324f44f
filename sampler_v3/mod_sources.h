#pragma once
#include "strova/core/sequence.h"
#include "strova/data/type_v4.h"

#include <emmintrin.h>

// The per-control-step maths of a group's modulation sources (envelopes, LFOs, step tables),
// four lanes at once. Audio thread; nothing here allocates or branches per lane.
namespace SamplerV3
{
using ModF4 = Strova::Vec::F4;
using TablePoints = Strova::Sequence<float, float>;

// One evaluation of an envelope state (phase, multiplier, factor, target, range, level) with
// its parameter record (attackIncrement, holdEnd); returns the new level. The step that
// reaches the hold end already multiplies.
template <class Parameters, class State> inline ModF4 StepEnvelope(const Parameters& p, State& e)
{
    using Strova::Vec::Min;
    using Strova::Vec::Select;
    e.phase = e.phase + p.attackIncrement;
    const ModF4 m = Select(p.holdEnd <= e.phase, ModF4(1.0f), e.multiplier);
    e.factor = m * e.factor;
    e.level = Min(e.phase, ModF4(1.0f)) * (e.factor * e.range + e.target);
    return e.level;
}

// Advances an LFO phase by its increment and folds it back into [-0.5, 0.5] (ties to even,
// so exactly 0.5 stays).
inline ModF4 AdvanceLfoPhase(ModF4 increment, ModF4 phase)
{
    const ModF4 p = increment + phase;
    return p - ModF4(_mm_cvtepi32_ps(_mm_cvtps_epi32(p.v)));
}

// The LFO's wave at a folded phase: the triangle weighted by a plus the clipped parabola of
// half-width w weighted by b. The quotient is an exact division, so the wave is reproducible
// on any processor.
inline ModF4 LfoWave(ModF4 phase, ModF4 w, ModF4 a, ModF4 b)
{
    using Strova::Vec::Abs;
    const ModF4 t = ModF4(4.0f) * Abs(phase) - ModF4(1.0f);
    const ModF4 u = a * t;
    const ModF4 w2 = w + w;
    const ModF4 c = Strova::Vec::Min(Strova::Vec::Max(t, -w2), w2);
    const ModF4 q = Abs(c) * ModF4(0.25f);
    const ModF4 s = ModF4(1.0f) - q / w;
    return (c * b) * s + u;
}

// The value of the last point whose position lies strictly below y, or of the last point when
// none does (also for a position that is not a number).
inline float LookupTable(const TablePoints& points, float y)
{
    const Strova::u32 below = points.LowerBound(y);
    return points.GetValue(below ? below - 1 : points.GetSize() - 1);
}

// A table position advanced by one step: past the length it continues from its overshoot.
inline ModF4 AdvanceTablePosition(ModF4 rate, ModF4 tempo, ModF4 speed, ModF4 position, ModF4 length)
{
    const ModF4 x = ((rate * tempo) * speed) + position;
    return Strova::Vec::Select(x <= length, x - length, x);
}

// The four lanes' table values at their positions.
inline ModF4 LookupTable(const TablePoints& points, ModF4 positions)
{
    alignas(16) float y[4];
    positions.Store(y);
    return ModF4(LookupTable(points, y[0]), LookupTable(points, y[1]), LookupTable(points, y[2]),
                 LookupTable(points, y[3]));
}
} // namespace SamplerV3
