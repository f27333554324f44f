/*
 * Two stereo effects that process four voices at once, one per vector lane. Bind turns option bits
 * into a choice of template instantiations, so the sample loops never test an option. In the
 * chorus, Update derives a swing and an oscillator step, InitVoice starts a lane at the latest
 * swing, and Stereo glides towards it while writing and reading both delay lines. The width effect
 * keeps just a mid weight between calls.
 */
#include "engine/voice_fx/chorus.h"

#include "dsp/oscillator.h"
#include "dsp/param_glide.h"
#include "strova/core/binder.h"

#include <algorithm>

namespace Tessaline::Engine::VoiceFX
{
using namespace Strova::Vec;

Chorus::Chorus(float sampleRate, u32) : samplesPerMs(0.001f * sampleRate), period(1.0f / sampleRate)
{
    // The share of the remaining distance covered per sample: at 48000 Hz, 4800 steps leave 1 % of
    // it. The max keeps the divisor at 1 or more.
    smoothing = F4(1.0f) - Exp2(F4(DSP::kLog2OneHundredth / std::max(0.1f * sampleRate, 1.0f)));
    increment = frequency * period;
    // 0.2 s holds the longest swing Update can ask for, 100 ms times the largest range factor, 2.
    master.SetBufferSize(DSP::DelaySizeFor(0.2f * sampleRate));
}

void Chorus::Bind(Callbacks& c, u32 options)
{
    c.InitVoice = &InitEntry<Chorus, &Chorus::InitVoice>;
    c.Update = (options & 1) ? &UpdateEntry<Chorus, &Chorus::Update<true>> : &UpdateEntry<Chorus, &Chorus::Update<false>>;
    c.ProcessStereo = (options & 2) ? &StereoEntry<Chorus, &Chorus::Stereo<true>> : &StereoEntry<Chorus, &Chorus::Stereo<false>>;
}

void Chorus::InitVoice(u32 lane)
{
    const int i = static_cast<int>(lane & 3);
    phase.Set(i, 0.5f);
    left.ClearLane(lane);
    right.ClearLane(lane);
    fade.Set(i, 0.0f);
    // The new voice starts at the swing of the last Update instead of gliding there from the
    // lane's previous voice.
    currentExcursion.Set(i, excursion[i]);
    targetExcursion.Set(i, excursion[i]);
}

template <bool kKeyTrack> void Chorus::Update(const V4& key, const float* params, const V4* mods)
{
    const F4 r = Effective(params, mods, 0), d = Effective(params, mods, 1);
    // Without the key, Rate 0.5 gives -36: a range factor of 1/2 and an oscillator 96 semitones
    // below middle C, about 1 Hz.
    F4 s = F4(96.0f) * r - F4(84.0f);
    if constexpr (kKeyTrack) s += F4(key);
    // Faster oscillation sweeps a shorter range: 2 up to the text's note 0, 1/16 from note 60.
    const F4 u = Clamp(RcpEstimate(Exp2((s + F4(48.0f)) * F4(1.0f / 12.0f))), F4(1.0f / 16.0f), F4(2.0f));
    excursion = F4(100.0f * samplesPerMs) * d * d * d * u;
    targetExcursion = excursion;
    // The oscillator runs 60 semitones below the frequency the text shows.
    frequency = DSP::SemitonesToHz(s - F4(60.0f));
    increment = frequency * period;
    // The fade lasts twice the swing: 4800 samples give a step of 1/9600.
    fadeStep = F4(0.5f) * RcpEstimate(excursion);
}

template <bool kWet> void Chorus::Stereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        phase = DSP::WrapPhase(phase + increment);
        currentExcursion += (targetExcursion - currentExcursion) * smoothing;
        const F4 dL = DSP::UnitSinP(phase) * currentExcursion;
        // The two delays add up to the current swing: at 100 samples and an oscillator value of
        // 0.25 they are 25 and 75.
        const DSP::LaneTap tapL(dL), tapR(currentExcursion - dL);
        const Strova::s32 w = master.WriteIndex();
        left.Write(x[i].left, w);
        right.Write(x[i].right, w);
        const F4 m3 = fade * fade * fade;
        const F4 yL = m3 * left.Read(w, tapL.delay, tapL.t), yR = m3 * right.Read(w, tapR.delay, tapR.t);
        if constexpr (kWet)
        {
            // The dry signal leaves linearly while the delayed one enters as a cube: at fade 0.5
            // the weights are 0.5 and 0.125.
            const F4 keep = F4(1.0f) - fade;
            x[i].left = keep * x[i].left + yL;
            x[i].right = keep * x[i].right + yR;
        }
        else
        {
            x[i].left = F4(0.75f) * (x[i].left + yL);
            x[i].right = F4(0.75f) * (x[i].right + yR);
        }
        // Both lines share this index, so it moves once per sample, after both have been written
        // and read.
        master.WriteIndex() = (w + 1) & master.GetMask();
        fade = Min(fade + fadeStep, F4(1.0f));
    }
}

template void Chorus::Update<false>(const V4&, const float*, const V4*);
template void Chorus::Update<true>(const V4&, const float*, const V4*);
template void Chorus::Stereo<false>(StereoV4*, u32);
template void Chorus::Stereo<true>(StereoV4*, u32);

namespace
{
// Flags in the order swap, invert left, invert right: entry i of the table is bit 0 swap,
// bit 1 invert left, bit 2 invert right.
template <bool kSwap, bool kInvertLeft, bool kInvertRight> struct WidthBinder
{
    static void Call(void* s, StereoV4* x, u32 n)
    {
        static_cast<StereoWidth*>(s)->Stereo<kSwap, kInvertLeft, kInvertRight>(x, n);
    }
};
} // namespace

void StereoWidth::Bind(Callbacks& c, u32 options)
{
    c.InitVoice = &InitEntry<StereoWidth, &StereoWidth::InitVoice>;
    c.Update = &UpdateEntry<StereoWidth, &StereoWidth::Update>;
    // The mask keeps the index within the eight entries; 5 swaps and inverts the right input.
    c.ProcessStereo = Strova::Detail::TBinder<WidthBinder, 3>::kFunctions[options & 7];
}

void StereoWidth::Update(const V4&, const float* params, const V4* mods) { a = F4(1.0f) - Effective(params, mods, 0); }

template <bool kSwap, bool kInvertLeft, bool kInvertRight> void StereoWidth::Stereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        const F4 l = kInvertLeft ? -x[i].left : x[i].left;
        const F4 r = kInvertRight ? -x[i].right : x[i].right;
        // The mid is taken after inversion: equal inputs with one side inverted give 0, so full
        // narrowing silences them.
        const F4 mid = F4(0.5f) * (l + r);
        const F4 outL = l + (mid - l) * a, outR = r + (mid - r) * a;
        x[i].left = kSwap ? outR : outL;
        x[i].right = kSwap ? outL : outR;
    }
}
} // namespace Tessaline::Engine::VoiceFX
