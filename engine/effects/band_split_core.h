#pragma once
#include "dsp/param_glide.h"
#include "dsp/stereo_lanes.h"
#include "dsp/svf.h"
#include "engine/effects/cutoff_limit.h"
#include "engine/effects/finite_state.h"

#include <cmath>

namespace Tessaline::Engine
{
// The band split's signal path: a cascade of up to three state-variable filters, one per
// split point, each taking its band off what the lower splits left, so the bands always add up
// to the input. Split frequencies glide (lanes 0 to 2, 100 ms, settled within 1 Hz). Left and
// right ride in lanes 0 and 1. The processing is real-time safe.
class BandSplitCore
{
public:
    using F4 = Strova::Vec::F4;
    // log2 of 25 Hz and of 22000 Hz: the ends of the normalised split scale.
    static constexpr float kMinLog = 4.64385619f;
    static constexpr float kMaxLog = 14.4252159f;
    static constexpr Strova::u32 kMaxSplits = 3;

    // Output channel pointers of each band, lowest first.
    struct Outputs
    {
        float* left[kMaxSplits + 1];
        float* right[kMaxSplits + 1];
    };

    DSP::ParamGlide glide;
    DSP::SVF<F4>::Parameters splitFilters[kMaxSplits];
    DSP::SVF<F4>::State states[kMaxSplits];
    // Frames of the current glide step already processed, kept across calls.
    Strova::u32 glidePhase = 0;
    // The highest split the rate allows (Effects::TopCutoff).
    float topCutoff = DSP::SVF<F4>::Parameters::kMax;

    BandSplitCore();

    // Glide rate and the split filters' coefficients for the rate; states and glide stay.
    void SetSampleRate(float sampleRate);
    // Glide targets from the normalised split values (ordered and spaced by ClipSplits).
    void SetTargets(const float* normalised, Strova::u32 splits);

    // Slope 0: each lower band is its split's input minus the split's high-pass; slope 1: its
    // low-pass. Bands 2 to 4. The smoothed form glides every four frames and returns whether the
    // glide still moves.
    template <int Slope, int Bands>
    bool ProcessSamplesSmoothed(Strova::u32 frames, const float* inL, const float* inR, const Outputs& out);
    template <int Slope, int Bands>
    void ProcessSamples(Strova::u32 frames, const float* inL, const float* inR, const Outputs& out);

    // Orders and spaces normalised split values by 0.05 for 1 to 3 splits; other counts write
    // nothing.
    static void ClipSplits(const float* source, float* destination, Strova::u32 count);
    static float FreqToNormal(float hz);
    // Through the 2^x table, as the split parameters' scale.
    static float NormalToFreq(float normal);

    // The split filters start again from silence when a sample that is no number reached them.
    void KeepStatesFinite()
    {
        for (DSP::SVF<F4>::State& s : states)
            if (!Effects::Finite({s.hp, s.s1, s.s2})) s = {F4(0.0f), F4(0.0f), F4(0.0f)};
    }
};

namespace BandSplitDetail
{
using F4 = Strova::Vec::F4;

template <int Slope, int Bands>
inline void Cascade(BandSplitCore& core, const DSP::SVF<F4>::Limiter& sat, Strova::u32 i, const float* inL,
                    const float* inR, const BandSplitCore::Outputs& out)
{
    F4 rest = DSP::Lanes::LoadStereo(inL[i], inR[i]);
    for (int j = 0; j < Bands - 1; ++j)
    {
        const DSP::SVF<F4>::Parameters& p = core.splitFilters[j];
        const DSP::SVF<F4>::Taps t = DSP::SVF<F4>::Step(p, sat, core.states[j], rest);
        const F4 band = Slope == 0 ? t.lp * p.gain + F4(2.0f) * p.bandGain * t.bp : t.lp * p.gain;
        DSP::Lanes::StoreStereo(band, out.left[j][i], out.right[j][i]);
        rest -= band;
    }
    DSP::Lanes::StoreStereo(rest, out.left[Bands - 1][i], out.right[Bands - 1][i]);
}
} // namespace BandSplitDetail

template <int Slope, int Bands>
bool BandSplitCore::ProcessSamplesSmoothed(Strova::u32 frames, const float* inL, const float* inR,
                                           const Outputs& out)
{
    const DSP::SVF<F4>::Limiter sat(splitFilters[0]);
    // The glide steps every four frames of the stream, so calls of one to three frames glide too.
    Strova::u32 at = glidePhase;
    for (Strova::u32 i = 0; i < frames;)
    {
        if (at == 0)
        {
            glide.Step();
            alignas(16) float hz[4];
            glide.current.Store(hz);
            for (int j = 0; j < Bands - 1; ++j)
            {
                DSP::SVF<F4>::Parameters& p = splitFilters[j];
                p.cutoff = F4(std::fmin(std::fmax(hz[j], 1.0f), topCutoff));
                p.resonance = F4(0.0f);
                p.Update();
            }
        }
        const Strova::u32 n = 4u - at < frames - i ? 4u - at : frames - i;
        for (const Strova::u32 end = i + n; i < end; ++i)
            BandSplitDetail::Cascade<Slope, Bands>(*this, sat, i, inL, inR, out);
        at = (at + n) & 3u;
    }
    glidePhase = at;
    KeepStatesFinite();
    return glide.IsMoving();
}

template <int Slope, int Bands>
void BandSplitCore::ProcessSamples(Strova::u32 frames, const float* inL, const float* inR, const Outputs& out)
{
    const DSP::SVF<F4>::Limiter sat(splitFilters[0]);
    for (Strova::u32 i = 0; i < frames; ++i)
        BandSplitDetail::Cascade<Slope, Bands>(*this, sat, i, inL, inR, out);
    KeepStatesFinite();
}
} // namespace Tessaline::Engine
