#include "dsp/filter.h"

#include "dsp/stereo_lanes.h"
#include "strova/core/binder.h"

#include <algorithm>

namespace DSP
{
namespace
{
using Strova::u32;
using Strova::Vec::F4;

// The filter in use, copied for a run of frames: the output stores may not alias it, so its
// coefficients and states stay in registers.
template <bool b0, bool b1, bool b2> struct Frames
{
    static void Run(Filter& f, u32 from, u32 to, const float* inL, const float* inR, float* outL, float* outR)
    {
        if constexpr (b2)
        {
            const Ladder<F4>::Parameters p = f.ladder;
            Ladder<F4>::State s = f.ladderState;
            const F4 drive = !b0 && !b1 ? p.driveLP : p.driveHP;
            for (u32 i = from; i < to; ++i)
            {
                const F4 x = Lanes::LoadStereo(inL[i], inR[i]) * drive;
                Lanes::StoreStereo(Ladder<F4>::Step < b0 || b1 > (p, s, x), outL[i], outR[i]);
            }
            f.ladderState = s;
        }
        else
        {
            const SVF<F4>::Parameters p = f.svf;
            const SVF<F4>::Limiter sat(p);
            SVF<F4>::State s = f.svfState;
            for (u32 i = from; i < to; ++i)
            {
                const SVF<F4>::Taps t = SVF<F4>::Step(p, sat, s, Lanes::LoadStereo(inL[i], inR[i]));
                F4 y;
                if constexpr (!b0 && !b1)
                    y = t.lp * p.gain;
                else if constexpr (b0 && !b1)
                    y = t.bp * F4(2.0f) * p.bandGain;
                else if constexpr (!b0 && b1)
                    y = t.hp * p.gain;
                else
                    y = (t.lp + t.hp) * p.gain;
                Lanes::StoreStereo(y, outL[i], outR[i]);
            }
            f.svfState = s;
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
    if constexpr (b3)
    {
        // The step grid runs on across calls: a host's calls of one to three frames still glide.
        u32 at = f.glidePhase;
        bool updated = false;
        for (u32 i = 0; i < frames;)
        {
            if (at == 0)
            {
                f.glide.Step();
                UpdateFromGlide<b2>(f);
                updated = true;
            }
            const u32 n = std::min(4u - at, frames - i);
            Frames<b0, b1, b2>::Run(f, i, i + n, inL, inR, outL, outR);
            i += n;
            at = (at + n) & 3u;
        }
        f.glidePhase = at;
        if (!f.glide.IsMoving())
        {
            // A call that met no step still hands over (a change of mode alone); the settled
            // kernel must not keep what the new structure last had, which may be another
            // cutoff altogether.
            if (!updated) UpdateFromGlide<b2>(f);
            f.kernel = Filter::kKernels[b0 + 2 * b1 + 4 * b2];
        }
    }
    else
        Frames<b0, b1, b2>::Run(f, 0, frames, inL, inR, outL, outR);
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
