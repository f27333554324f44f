#include "dsp/filter.h"

#include "dsp/stereo_lanes.h"
#include "strova/core/binder.h"

namespace DSP
{
namespace
{
using Strova::u32;
using Strova::Vec::F4;

template <bool b0, bool b1, bool b2> struct Frame
{
    // The tap of the mode for one stereo frame.
    static F4 Run(Filter& f, const SVF<F4>::Limiter& sat, F4 x)
    {
        if constexpr (b2)
        {
            if constexpr (!b0 && !b1)
                return Ladder<F4>::Step<false>(f.ladder, f.ladderState, x * f.ladder.driveLP);
            else
                return Ladder<F4>::Step<true>(f.ladder, f.ladderState, x * f.ladder.driveHP);
        }
        else
        {
            const SVF<F4>::Taps t = SVF<F4>::Step(f.svf, sat, f.svfState, x);
            if constexpr (!b0 && !b1)
                return t.lp * f.svf.gain;
            else if constexpr (b0 && !b1)
                return t.bp * F4(2.0f) * f.svf.bandGain;
            else if constexpr (!b0 && b1)
                return t.hp * f.svf.gain;
            else
                return (t.lp + t.hp) * f.svf.gain;
        }
    }
};

template <bool b2> void UpdateFromGlide(Filter& f)
{
    using namespace Strova::Vec;
    const F4 cut = Lanes::Broadcast<0>(f.glide.current), res = Lanes::Broadcast<1>(f.glide.current);
    if constexpr (b2)
    {
        f.ladder.cutoff = Clamp(cut, F4(1.0f), F4(Filter::kLadderMax));
        f.ladder.resonance = Max(res, F4(0.0f));
        f.ladder.feedback = F4(-4.0f) * f.ladder.resonance;
        f.ladder.Update();
    }
    else
    {
        f.svf.cutoff = Clamp(cut, F4(1.0f), F4(SVF<F4>::Parameters::kMax));
        f.svf.resonance = res;
        f.svf.Update();
    }
}

template <bool b0, bool b1, bool b2, bool b3>
void ProcessSamples(Filter& f, u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    if (frames == 0 && !b3) return;
    const SVF<F4>::Limiter sat(f.svf);
    u32 i = 0;
    if constexpr (b3)
        for (; i + 4 <= frames; i += 4)
        {
            f.glide.Step();
            UpdateFromGlide<b2>(f);
            for (u32 j = i; j < i + 4; ++j)
                Lanes::StoreStereo(Frame<b0, b1, b2>::Run(f, sat, Lanes::LoadStereo(inL[j], inR[j])), outL[j],
                                   outR[j]);
        }
    for (; i < frames; ++i)
        Lanes::StoreStereo(Frame<b0, b1, b2>::Run(f, sat, Lanes::LoadStereo(inL[i], inR[i])), outL[i],
                           outR[i]);
    if constexpr (b3)
        if (!f.glide.IsMoving()) f.kernel = Filter::kKernels[b0 + 2 * b1 + 4 * b2];
}

// The family as one table, index b0 + 2 b1 + 4 b2 + 8 b3.
template <bool b0, bool b1, bool b2, bool b3> struct ProcessSamplesBinder
{
    static void Call(Filter& f, u32 frames, const float* inL, const float* inR, float* outL, float* outR)
    {
        ProcessSamples<b0, b1, b2, b3>(f, frames, inL, inR, outL, outR);
    }
};
constexpr auto& kTable = Strova::Detail::TBinder<ProcessSamplesBinder, 4>::kFunctions;
} // namespace

const Filter::Kernel Filter::kKernels[16] = {
    kTable[0], kTable[1], kTable[2],  kTable[3],  kTable[4],  kTable[5],  kTable[6],  kTable[7],
    kTable[8], kTable[9], kTable[10], kTable[11], kTable[12], kTable[13], kTable[14], kTable[15]};

Filter::Filter() : glide(F4(2.2f, 0.0001f, 0.0001f, 0.0001f), F4(50.0f)), kernel(kTable[0]) {}

void Filter::SetSampleRate(float sampleRate)
{
    glide.SetSampleRate(sampleRate);
    svf.period = F4(1.0f / sampleRate);
    svf.Update();
    ladder.period = F4(1.0f / sampleRate);
    ladder.Update();
}
} // namespace DSP
