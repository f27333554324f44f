/*
 * Readies the delay lines for a sample rate and turns each glide step's smoothed rate, depth and
 * mix into the values the per-frame code reads.
 */
#include "dsp/chorus.h"

#include <algorithm>

namespace DSP
{
const Strova::Vec::F4 Chorus::kPhaseShift(0.0f, 0.25f, 0.5f, 0.75f);

Chorus::Chorus() : glide(F4(0.0001f), F4(150.0f, 150.0f, 250.0f, 150.0f))
{
    glide.SetRate(F4(1.0f));
    master.SetBufferSize(kLineSize);
}

void Chorus::SetSampleRate(float sampleRate)
{
    samplesPerMs = sampleRate * 0.001f;
    // The depth lane is judged in samples.
    glide.threshold = F4(0.0001f, 0.000882f * samplesPerMs, 0.0001f, 0.0001f);
    period = 1.0f / sampleRate;
    increment = period * rate;
    glide.SetSampleRate(sampleRate);
    lines.Clear();
}

void Chorus::Follow()
{
    using namespace Strova::Vec;
    rate = glide.current[0];
    increment = rate * period;
    depth = std::min(glide.current[1], kMaxDepth);
    const F4 m(glide.current[2]);
    // At m = 0.5 both gains are 0.75; m = 0 is fully dry, m = 1 fully wet.
    dryGain = F4(1.0f) - m * m;
    wetGain = m * (F4(2.0f) - m);
}
} // namespace DSP
