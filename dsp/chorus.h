#pragma once
#include "dsp/lane_delay.h"
#include "dsp/oscillator.h"
#include "dsp/param_glide.h"

namespace DSP
{
// The modulated-delay engine of the chorus effect: four delay lines read at delays that a
// slow oscillator moves, a quarter cycle apart, and a glide of rate, depth and mix (lanes 0, 1
// and 2 of the glide). The effect module owns the parameters and chooses the kernel.
class Chorus
{
public:
    using F4 = Strova::Vec::F4;
    static constexpr Strova::s32 kLineSize = 16384;
    // The longest depth whose four-point reads stay inside a line.
    static constexpr float kMaxDepth = static_cast<float>(kLineSize - 4);
    // The oscillator phase of lines 0 to 3, in cycles.
    static const F4 kPhaseShift;

    enum Shape : int
    {
        kTri = 0,
        kSin = 1,
        kSat = 2,
    };

    Chorus();
    ~Chorus() = default;
    Chorus(const Chorus&) = delete;
    Chorus& operator=(const Chorus&) = delete;

    // What follows a sample-rate change: thresholds, glide rate and coefficients, the
    // oscillator's period and increment, and silent lines. The targets are the owner's.
    void SetSampleRate(float sampleRate);

    // One block, input read before the same output frame is written (they may share arrays).
    // Shape 3 runs as "Sat". With Glide, the glide steps once per four frames of the stream
    // (glidePhase carries a step begun in one call into the next) and the rate, depth and gains
    // follow it; the result says whether it has settled.
    template <int kShape, bool kQuad, bool kGlide>
    bool Process(const float* inL, const float* inR, float* outL, float* outR, Strova::u32 count);

    float samplesPerMs = 0.0f;
    ParamGlide glide;
    // Frames of the current glide step already processed.
    Strova::u32 glidePhase = 0;
    // The oscillator.
    float period = 1.0f;
    float rate = 1.0f; // Hz
    float increment = 0.0f;
    float phase = 0.0f;
    Delay::Master master; // before the lines, which it outlives
    LaneDelay lines{master};
    float depth = 1.0f; // samples
    F4 dryGain = F4(1.0f);
    F4 wetGain = F4(0.0f);

private:
    void Follow();
    template <int kShape, bool kQuad> void Frame(const float* inL, const float* inR, float* outL, float* outR);
};

template <int kShape, bool kQuad, bool kGlide>
bool Chorus::Process(const float* inL, const float* inR, float* outL, float* outR, Strova::u32 count)
{
    constexpr int shape = kShape > kSat ? kSat : kShape;
    Strova::u32 i = 0;
    if constexpr (kGlide)
    {
        // The step grid runs on across calls: a host's calls of one to three frames still glide.
        Strova::u32 at = glidePhase;
        while (i < count)
        {
            if (at == 0)
            {
                glide.Step();
                Follow();
            }
            const Strova::u32 n = 4u - at < count - i ? 4u - at : count - i;
            for (const Strova::u32 end = i + n; i < end; ++i)
                Frame<shape, kQuad>(inL + i, inR + i, outL + i, outR + i);
            at = (at + n) & 3u;
        }
        glidePhase = at;
    }
    for (; i < count; ++i)
        Frame<shape, kQuad>(inL + i, inR + i, outL + i, outR + i);
    return kGlide ? !glide.IsMoving() : true;
}

template <int kShape, bool kQuad>
void Chorus::Frame(const float* inL, const float* inR, float* outL, float* outR)
{
    using namespace Strova::Vec;
    const float p = phase + increment;
    phase = p - static_cast<float>(_mm_cvtss_si32(_mm_set_ss(p))); // less its nearest integer, ties to even
    const F4 u = WrapPhase(F4(phase) + kPhaseShift);
    F4 w;
    if constexpr (kShape == kTri)
        w = F4(2.0f) * Abs(u);
    else if constexpr (kShape == kSin)
        w = F4(0.5f) + u * (F4(4.0f) - F4(8.0f) * Abs(u));
    else
    {
        const F4 x = F4(3.1415901f) * (u + F4(0.5f));
        const F4 x2 = x * x;
        w = x * (F4(1.0f) + x2 * (F4(-0.166666999f) +
                                  x2 * (F4(0.00833333004f) +
                                        x2 * (F4(-0.000198409005f) + x2 * (F4(2.75260004e-6f) + x2 * F4(-2.39000002e-8f))))));
    }
    // The polynomial dips just below 0 near the wrap; a delay never reaches ahead of the write.
    const LaneTap tap(Max(F4(depth) * w, F4(0.0f)));
    const float l = *inL, r = *inR;
    const Strova::s32 at = master.WriteIndex();
    lines.Write(F4(l, l, r, r), at);
    const F4 taps = lines.Read(at, tap.delay, tap.t);
    F4 wet;
    if constexpr (kQuad)
        wet = F4(0.75f) * (F4(_mm_shuffle_ps(taps.v, taps.v, _MM_SHUFFLE(2, 0, 2, 0))) +
                           F4(_mm_shuffle_ps(taps.v, taps.v, _MM_SHUFFLE(3, 1, 3, 1))));
    else
        wet = _mm_shuffle_ps(taps.v, taps.v, _MM_SHUFFLE(2, 0, 2, 0));
    const F4 out = wetGain * wet + dryGain * F4(_mm_unpacklo_ps(_mm_set_ss(l), _mm_set_ss(r)));
    *outL = out[0];
    *outR = _mm_cvtss_f32(_mm_shuffle_ps(out.v, out.v, _MM_SHUFFLE(1, 1, 1, 1)));
    master.WriteIndex() = (at + 1) & master.GetMask();
}
} // namespace DSP
