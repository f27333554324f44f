/*
 * Derives the numbers the render steps with from the sample rate and the PPQ, and clamps a few
 * engine settings. The constructor sets the smoothing times and computes coefficients at the
 * default control rate; each accepted sample rate then refreshes both channels and the
 * fast-release coefficient.
 */
#include "sampler/timing.h"

#include "dsp/envelope_ahdsr.h"
#include "dsp/param_glide.h"

#include <algorithm>
#include <cmath>

namespace Sampler
{
// Exact, not the kernels' fast power: it runs on the main thread, once per rate.
void SmoothingChannel::Recompute()
{
    float c[4];
    for (u32 i = 0; i < 4; ++i)
    {
        // At 48000 Hz the control rate is 12000, so 125 ms gives 1500 steps. The floor of one step
        // keeps a time of 0 from dividing by zero and caps the coefficient at 0.99.
        const float steps = std::max(timeMs[i] * controlRate[i] / 1000.0f, 1.0f);
        c[i] = 1.0f - std::exp2(DSP::kLog2OneHundredth / steps);
    }
    coefficient = F4(c[0], c[1], c[2], c[3]);
}

Timing::Timing()
{
    channels[0].timeMs = F4(125.0f);
    channels[1].timeMs = F4(100.0f);
    channels[1].threshold = F4(0.0072f, 0.0001f, 0.0001f, 0.0001f);
    for (SmoothingChannel& c : channels)
        c.Recompute();
}

bool Timing::SetSampleRate(float rate)
{
    if (!(rate > 0.0f) || !std::isfinite(rate)) return false;
    sampleRate = rate;
    controlRate = rate * 0.25f;
    for (SmoothingChannel& c : channels)
    {
        c.controlRate = F4(controlRate);
        c.Recompute();
    }
    chokeCoefficient = DSP::EnvelopeAHDSR<F4>::Parameters::FastFall(rate);
    return true;
}

bool Timing::SetPPQ(u32 q)
{
    if (q == 0) return false;
    const float p = static_cast<float>(q);
    ppqReciprocal = 1.0f / p;
    const float ticks[8] = {16 * p, 8 * p, 4 * p, 2 * p, p, p / 2, p / 4, p / 8};
    // Each multiplier undoes its tick count: at PPQ 96, 1536 ticks pair with 1/16 and 12 ticks
    // with 8, both giving 96.
    const float multipliers[8] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2, 4, 8};
    for (u32 i = 0; i < 8; ++i)
        divisions[i] = SyncDivision{ticks[i], multipliers[i]};
    return true;
}

u32 ClampPolyphony(const Config& config, u32 n)
{
    return std::min<u32>(std::max<u32>(config.maxPolyphony, 1), std::max<u32>(n, 1));
}

u8 ClampOutputs(u32 n) { return static_cast<u8>(std::min<u32>(n, 255)); }

u8 ClampBus(u8 bus, u8 outputs) { return outputs == 0 ? bus : std::min<u8>(bus, outputs - 1); }
} // namespace Sampler
