#pragma once
#include "sampler_v3/component.h"

// The maths of a group's parameter update: level curve, LFO wave coefficients and rates.
// Pure functions, safe on any thread; the update kernel (audio thread) calls them.
namespace SamplerV3
{
struct LfoShapeCoefficients
{
    float width;         // half the clip level of the shaped wave
    float triangleLevel; // weight of the triangle
    float shapedLevel;   // weight of the clipped parabola
};

struct SyncedLfoRate
{
    float rate;             // Hz
    Strova::u32 lockPeriod; // ticks of one cycle, truncated
    float lockScale;        // 1 / the untruncated period; 0 while the period is 0
};

// An envelope page (Attack, Hold, Decay, Sustain, Release, Velocity, or with four values
// Attack, Hold, Decay, Velocity) as the voice start reads it.
struct EnvelopeSettings
{
    Strova::Vec::F4 durations; // normalised attack, hold, decay, release
    float sustain;
    float velocity;
};
EnvelopeSettings ReadEnvelopePage(const DSP::Integral32* page, bool fullEnvelopes, bool sustain);

// Gain, Send 1 and Send 2 (0 to 1) to a linear level: 0 at 0, unity at 0.75, about 2 at 1.
float GainCurve(float v);

// Shape 0 is the triangle, 0.5 the parabolic sine, 1 a wave driven 40 dB into its clip.
LfoShapeCoefficients ComputeLfoShape(float shape);

// The free LFO's rate: 0.125 Hz at Speed 0 up to 16 Hz at Speed 1.
float FreeLfoRate(float speed);

// A synced LFO's rate and lock period from Speed (note value), Mult (index into "Half", "Dot",
// "One", "Tripl", "Dbl") and the tempo in beats per second. Out-of-range Speed and Mult are
// held to the ends of their tables.
SyncedLfoRate ComputeSyncedLfoRate(float speed, Strova::s32 mult,
                                   const ComponentImpl::SyncDivision (&table)[8], float tempo);
} // namespace SamplerV3
