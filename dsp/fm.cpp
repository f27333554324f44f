/*
 * Sizes the shared delay and turns note and depth into the phase step and read-point swing that
 * the header's stepping uses.
 */
#include "dsp/fm.h"

#include <cmath>

namespace DSP
{
using namespace Strova::Vec;

FM::FM(float sampleRate)
    : period(0.5f / sampleRate), excursionScale(0.002f * sampleRate),
      topNote(69.0f + 12.0f * std::log2(sampleRate / 880.0f))
{
    increment = frequency * period;
    // Holds the largest swing, at depth 1: 30 x 0.002 = 0.06 of the sample rate.
    master.SetBufferSize(DelaySizeFor(0.06f * sampleRate));
}

void FM::SetNote(F4 note, F4 depth)
{
    note = Min(note, topNote);
    frequency = SemitonesToHz(note - F4(60.0f));
    increment = frequency * period;
    // Note 84 gives about 1 / 2^1, half the swing.
    const F4 scale = Min(RcpEstimate(Exp2((note - F4(72.0f)) * F4(1.0f / 12.0f))), F4(1.0f));
    excursion = F4(30.0f * excursionScale) * depth * depth * depth * scale;
}

void FM::Reset(Strova::u32 lane)
{
    phase.Set(static_cast<int>(lane), -0.25f);
    left.ClearLane(lane);
    right.ClearLane(lane);
}
} // namespace DSP
