/*
 * Converts between Hz and the normalised split scale, and prepares glide targets and filter
 * coefficients for the processing templates in the header. SetTargets changes only the glide; the
 * smoothed processing carries it into the filters.
 */
#include "engine/effects/band_split_core.h"

#include "dsp/exp2.h"

#include <cmath>

namespace Tessaline::Engine
{
namespace
{
using Strova::u32;
using Strova::Vec::F4;
using SVF = DSP::SVF<F4>;
} // namespace

BandSplitCore::BandSplitCore() : glide(F4(1.0f), F4(100.0f))
{
    // Lanes start settled at 1 Hz, so the first targets are approached from there.
    glide.target = glide.current = F4(1.0f);
    glide.SetRate(F4(1.0f));
}

void BandSplitCore::SetSampleRate(float sampleRate)
{
    glide.SetSampleRate(sampleRate);
    topCutoff = Effects::TopCutoff(sampleRate);
    // The splits as the glide last set them, held under the new rate's top: a rate that falls
    // and rises again finds them where they were.
    alignas(16) float hz[4];
    glide.current.Store(hz);
    for (u32 j = 0; j < kMaxSplits; ++j)
    {
        SVF::Parameters& p = splitFilters[j];
        p.cutoff = F4(std::fmin(std::fmax(hz[j], 1.0f), topCutoff));
        p.period = F4(1.0f / sampleRate);
        p.Update();
    }
}

void BandSplitCore::SetTargets(const float* normalised, u32 splits)
{
    float v[kMaxSplits] = {};
    ClipSplits(normalised, v, splits);
    // Lanes without a split aim at 1 Hz.
    alignas(16) float hz[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (u32 j = 0; j < splits && j < kMaxSplits; ++j)
        hz[j] = Strova::Vec::Exp2Cubic(kMinLog + v[j] * (kMaxLog - kMinLog));
    glide.target = F4::Load(hz);
}

void BandSplitCore::ClipSplits(const float* source, float* destination, u32 count)
{
    // Higher splits win and push lower ones down: three values of 0.5 become 0.4, 0.45 and 0.5. A
    // step of 0.05 is about half an octave. Source and destination may be the same array.
    switch (count)
    {
    case 1:
        destination[0] = source[0];
        break;
    case 2:
        destination[1] = source[1];
        destination[0] = std::fmax(0.0f, std::fmin(source[1] - 0.05f, source[0]));
        break;
    case 3:
        destination[2] = std::fmax(source[2], 0.1f);
        destination[1] = std::fmin(destination[2] - 0.05f, source[1]);
        destination[0] = std::fmin(destination[1] - 0.05f, source[0]);
        break;
    default:
        break;
    }
}

float BandSplitCore::FreqToNormal(float hz)
{
    // The factor turns the natural logarithm into log2: 1000 Hz gives about 0.544.
    return (std::log(hz) * 1.44269504f - kMinLog) / (kMaxLog - kMinLog);
}

float BandSplitCore::NormalToFreq(float normal)
{
    return DSP::FastExp2(kMinLog + normal * (kMaxLog - kMinLog));
}

} // namespace Tessaline::Engine
