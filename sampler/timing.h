#pragma once
#include "sampler/config.h"
#include "strova/data/type_v4.h"

namespace Sampler
{
using F4 = Strova::Vec::F4;

// One smoothing channel of the group render: a one-pole step covering 99 % in `timeMs`.
struct SmoothingChannel
{
    F4 controlRate = F4(1.0f);
    F4 threshold = F4(0.0001f);
    F4 timeMs;
    F4 coefficient;

    void Recompute();
};

struct SyncDivision
{
    float ticks = 0.0f;
    float multiplier = 0.0f;
};

// The component's rates: sample rate, control rate (a step is four frames), the smoothing
// channels, the fast-release coefficient and the tempo-sync divisions.
struct Timing
{
    Timing();

    // False, changing nothing, for a rate that is not above 0 or not finite, and for PPQ 0:
    // their reciprocals would be infinite.
    bool SetSampleRate(float rate);
    bool SetPPQ(u32 ticksPerQuarter);

    float sampleRate = 4.0f;
    float controlRate = 1.0f;
    float ppqReciprocal = 1.0f;
    SmoothingChannel channels[2];
    float chokeCoefficient = 1.0f;
    SyncDivision divisions[8];
};

// What the engine operations clamp.
u32 ClampPolyphony(const Config& config, u32 n);
u8 ClampOutputs(u32 n);
// A main bus past the outputs goes to the last one; without outputs it stays.
u8 ClampBus(u8 bus, u8 outputs);
// The next group id from the counter, skipping ids the group list holds (the counter wraps).
template <class Holds> u16 TakeGroupId(u16& counter, Holds&& holds)
{
    for (u32 tries = 0; tries < 0x10000u && holds(counter); ++tries)
        ++counter;
    return counter++;
}
} // namespace Sampler
