/*
 * Two degrading effects on four voices at once, one holding samples and the other quantising them.
 * Update reduces the modulated parameters to coefficients per lane, which the sample loops then
 * use unchanged until the next Update. Both weight the dry signal by 1 - depth and the degraded
 * one by depth squared, so 0.5 gives 0.5 and 0.25 before any lift.
 */
#include "engine/voice_fx/degraders.h"

#include "dsp/oscillator.h"

namespace Tessaline::Engine::VoiceFX
{
using namespace Strova::Vec;

SampleRate::SampleRate(float rate, u32) : sampleRate(rate), rcpSampleRate(1.0f / rate) {}

void SampleRate::Bind(Callbacks& c, u32 options)
{
    c.InitVoice = &InitEntry<SampleRate, &SampleRate::InitVoice>;
    // Any nonzero option selects key tracking.
    c.Update = options ? &UpdateEntry<SampleRate, &SampleRate::Update<true>>
                       : &UpdateEntry<SampleRate, &SampleRate::Update<false>>;
    c.ProcessMono = &MonoEntry<SampleRate, &SampleRate::Mono>;
    c.ProcessStereo = &StereoEntry<SampleRate, &SampleRate::Stereo>;
}

template <bool kKeyTrack> void SampleRate::Update(const V4& key, const float* params, const V4* mods)
{
    using Range = DSP::SampleRate<F4>::Parameters;
    const F4 r = Effective(params, mods, 0);
    F4 s = Range::st_lo + (Range::st_hi - Range::st_lo) * r;
    if constexpr (kKeyTrack) s += F4(key);
    // The cap stops the hold clock from outrunning the sample rate when key tracking pushes the
    // note up.
    holdRate = Min(F4(sampleRate), DSP::SemitonesToHz(s));
    hold.increment = holdRate * F4(rcpSampleRate);
    // The lift stays at 1 until r is about 0.657, then rises to 1.908 at r = 1. It ignores the
    // tracked key.
    gain = Max(F4(2.65f) * r - F4(0.742f), F4(1.0f));
    const F4 d = Effective(params, mods, 1);
    dry = F4(1.0f) - d;
    wet = d * d;
}
template void SampleRate::Update<false>(const V4&, const float*, const V4*);
template void SampleRate::Update<true>(const V4&, const float*, const V4*);

void SampleRate::Mono(V4* samples, u32 count)
{
    F4* x = Lanes(samples);
    const F4 lift = wet * gain;
    for (u32 i = 0; i < count; ++i)
        x[i] = dry * x[i] + lift * hold.Hold(hold.Advance(), x[i], held[0]);
}

void SampleRate::Stereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    const F4 lift = wet * gain;
    for (u32 i = 0; i < count; ++i)
    {
        // Advance moves the clock, so it runs once per frame, and both channels capture on the
        // same sample.
        const F4 capture = hold.Advance();
        x[i].left = dry * x[i].left + lift * hold.Hold(capture, x[i].left, held[0]);
        x[i].right = dry * x[i].right + lift * hold.Hold(capture, x[i].right, held[1]);
    }
}

void BitDepth::Update(const V4&, const float* params, const V4* mods)
{
    const F4 b = Effective(params, mods, 0);
    constexpr float lo = DSP::BitRate<F4>::Parameters::st_lo;
    // The depth is linear and not rounded here: b = 0.5 asks for 6.5 bits.
    quantiser.SetBits(F4(lo) + F4(1.0f - lo) * b);
    const F4 m = Effective(params, mods, 1);
    dry = F4(1.0f) - m;
    wet = m * m;
}

void BitDepth::ProcessMono(V4* samples, u32 count)
{
    F4* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
        x[i] = dry * x[i] + wet * quantiser.Quantise(x[i]);
}

void BitDepth::ProcessStereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        x[i].left = dry * x[i].left + wet * quantiser.Quantise(x[i].left);
        x[i].right = dry * x[i].right + wet * quantiser.Quantise(x[i].right);
    }
}
} // namespace Tessaline::Engine::VoiceFX
