#include "dsp/synthverb.h"

#include "dsp/stereo_lanes.h"
#include "dsp/svf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DSP
{
namespace
{
using Strova::s32;
using Strova::u32;
using Strova::Vec::F4;

constexpr float kPi = 3.14159012f;
constexpr float kLog2e = 1.44269504f;
} // namespace

SynthVerb::SynthVerb(const Settings& settings)
    : m_control(F4(0.0001f), F4(settings.controlGlideMs[0], settings.controlGlideMs[1], settings.controlGlideMs[2],
                                settings.controlGlideMs[3])),
      m_tone(F4(0.0001f), F4(settings.toneGlideMs)),
      m_lfoRate(settings.lfoHz),
      m_lfoPhase(settings.lfoPhases[0], settings.lfoPhases[1], settings.lfoPhases[2], settings.lfoPhases[3])
{
    for (Delay::DiffusionProcessor& line : m_diffusers)
        m_master.Attach(line);
    for (Delay::Processor<float>& line : m_main)
        m_master.Attach(line);
    m_master.SetBufferSize(kLineSize);
    // Until a rate arrives the control glide steps as if once a second (coefficient 0.99), so
    // early settings still arrive; the mix glide waits for the rate.
    m_control.SetRate(F4(1.0f));
}

SynthVerb::SynthVerb() : SynthVerb(Settings()) {}

SynthVerb::~SynthVerb() = default;

void SynthVerb::SetSampleRate(float sampleRate, float framesPerGroup)
{
    m_sampleRate = sampleRate;
    const float controlRate = sampleRate / framesPerGroup;
    m_control.SetRate(F4(controlRate));
    m_tone.SetRate(F4(controlRate));
    m_lfoIncrement = m_lfoRate * F4(1.0f / controlRate);
    m_piOverRate = F4(kPi / sampleRate);
    UpdateShelf();
    ClearLines();
    Map();
}

void SynthVerb::ClearLines()
{
    for (Delay::DiffusionProcessor& line : m_diffusers)
    {
        std::memset(line.GetBuffer(), 0, sizeof(float) * line.GetCapacity());
        line.d = 0.0f;
    }
    for (Delay::Processor<float>& line : m_main)
        std::memset(line.GetBuffer(), 0, sizeof(float) * line.GetCapacity());
    m_feedback = F4();
}

void SynthVerb::SetParameters(float size, float time, float tone, float mix)
{
    m_size = size;
    m_time = time;
    m_toneParam = tone;
    m_mix = mix;
    Map();
}

void SynthVerb::Map()
{
    const float s = m_size, t = m_time, n = m_toneParam, m = m_mix, R = m_sampleRate;
    const float I = s + 0.7f * (s * s - s);
    const float inputGain = 0.9f - 0.5f * I * I;
    const float depth = R * (0.00025f + 2.0f * s * (0.00075f - 0.0005f * s));
    const float u = 1.0f - s;
    const float K = u * u + s * (u - u * u);
    const float left = R / PitchToHz(2.3333335f * K - 4.5833335f);
    const float right = R / PitchToHz(0.083333336f * (28.0f * K + 2.0f * s) - 4.5f);
    m_control.target = F4(inputGain, depth, left, right);
    const float u2 = u * u;
    const float g = 0.25f * u2 * u2 - 0.55f;
    for (Delay::DiffusionProcessor& line : m_diffusers)
        line.SetCoefficient(g);
    m_decayTime = F4(R / PitchToHz(-5.75f - 8.0f * t * (2.0f - t) * I));
    const float F = Strova::Vec::Exp2Cubic(12.0f * n * (kLog2e * 0.057561107f));
    m_shelfCutoff = F4(523.2513f * F);
    UpdateShelf();
    const float F2 = F * F;
    m_tone.target = F4(F2 - 1.0f, 1.0f / (F2 > 1.0f ? F2 : 1.0f), (1.0f - m) * (1.0f + m), (2.0f - m) * m);
}

void SynthVerb::UpdateShelf()
{
    // The shelf keeps its memory as z = x / 2W for what lies below the cutoff: with a new W the
    // memory must follow, or the high-pass part jumps by the ratio of the two W at once while
    // the shelf gain is still on its way (Tone 1 to 0 on a bass sine clicked).
    const float before = m_shelfW[0];
    m_shelfW = TanApprox(m_shelfCutoff * m_piOverRate);
    m_shelfRcpW1 = Strova::Vec::Rcp(m_shelfW + F4(1.0f));
    m_shelfWm1 = m_shelfW - F4(1.0f);
    const float ratio = before / m_shelfW[0];
    m_shelfZ = m_shelfZ * F4(std::isfinite(ratio) ? ratio : 0.0f);
}

template <bool Gliding> void SynthVerb::GroupUpdate()
{
    using namespace Strova::Vec;
    m_control.Step();
    m_lfoPhase += m_lfoIncrement;
    m_lfoPhase -= F4(_mm_cvtepi32_ps(_mm_cvtps_epi32(m_lfoPhase.v)));
    const F4 lfo = F4(0.5f) + (F4(4.0f) - F4(8.0f) * Abs(m_lfoPhase)) * m_lfoPhase;
    const F4 depth = Lanes::Broadcast<1>(m_control.current);
    const F4 vL = (F4(1.0f) + lfo) * depth + Lanes::Broadcast<2>(m_control.current) * m_ratios;
    const F4 vR = (F4(1.0f) - lfo) * depth + Lanes::Broadcast<3>(m_control.current) * m_ratios;
    alignas(16) float l[4], r[4];
    vL.Store(l);
    vR.Store(r);
    for (int i = 0; i < 4; ++i)
    {
        m_reads[i].Set(l[i]);
        m_reads[4 + i].Set(r[i]);
    }
    m_inputGain = Lanes::Broadcast<0>(m_control.current);
    if constexpr (Gliding)
    {
        m_tone.Step();
        m_shelfGainMinusOne = Lanes::Broadcast<0>(m_tone.current);
        m_shelfNorm = Lanes::Broadcast<1>(m_tone.current);
        m_dry = Lanes::Broadcast<2>(m_tone.current);
        m_wet = Lanes::Broadcast<3>(m_tone.current);
    }
    const F4 mainDelays(l[3], r[3], l[3], r[3]);
    const F4 dB(kLog2e * 0.11513064f);
    m_decayTarget = Exp2(m_decayLevel * dB * mainDelays * Rcp(m_decayTime));
    m_decayGain += (m_decayTarget - m_decayGain) * m_tone.coefficient;
}

void SynthVerb::Frames(u32 from, u32 to, const float* inL, const float* inR, float* outL, float* outR)
{
    s32& w = m_master.WriteIndex();
    const s32 mask = m_master.GetMask();
    const float dryL = Lanes::Left(m_dry), wetL = Lanes::Left(m_wet);
    const float gainL = Lanes::Left(m_decayGain), gainR = Lanes::Right(m_decayGain);
    float* mainL = m_main[0].GetBuffer();
    float* mainR = m_main[1].GetBuffer();
    for (u32 i = from; i < to; ++i)
    {
        const F4 x = m_inputGain * Lanes::LoadStereo(inL[i], inR[i]) + m_feedback;
        const F4 h = (x - m_shelfWm1 * m_shelfZ) * m_shelfRcpW1;
        const F4 y = ((h - m_shelfZ) * m_shelfGainMinusOne + x) * m_shelfNorm;
        m_shelfZ = h;
        float left = Lanes::Left(y), right = Lanes::Right(y);
        // A diffuser whose input and output are zero writes zero.
        bool quiet = left == 0.0f && right == 0.0f && Lanes::Left(h) == 0.0f && Lanes::Right(h) == 0.0f;
        for (int j = 0; j < 3; ++j)
        {
            left = m_diffusers[j].Step(left, w, m_reads[j]);
            right = m_diffusers[3 + j].Step(right, w, m_reads[4 + j]);
            quiet = quiet && left == 0.0f && right == 0.0f;
        }
        m_quietFrames = quiet ? std::min(m_quietFrames + 1, u32(kLineSize)) : 0;
        mainL[w & mask] = left;
        mainR[w & mask] = right;
        m_feedback = F4(ReadCubic(mainL, w, mask, m_reads[3]) * gainL,
                        ReadCubic(mainR, w, mask, m_reads[7]) * gainR, 0.0f, 0.0f);
        w = (w + 1) & mask;
        outL[i] = left * wetL + inL[i] * dryL;
        outR[i] = right * wetL + inR[i] * dryL;
    }
}

bool SynthVerb::IsGliding() const
{
    using namespace Strova::Vec;
    return (Abs(m_tone.target - m_tone.current) > m_tone.threshold).Mask() != 0 ||
           (Abs(m_decayTarget - m_decayGain) > m_tone.threshold).Mask() != 0;
}

namespace
{
// Positive zeros only: a sign bit counts as sound, so a caller can make the tank run.
bool Silent(const float* samples, u32 frames)
{
    u32 bits = 0;
    for (u32 i = 0; i < frames; ++i)
    {
        u32 b;
        std::memcpy(&b, samples + i, sizeof b);
        bits |= b;
    }
    return bits == 0;
}
} // namespace

void SynthVerb::Process(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    using namespace Strova::Vec;
    const bool gliding = IsGliding();
    // An empty tank fed silence stays empty and gives silence: only the glides, the LFO and the
    // write position move on, as when it runs.
    const bool rest = IsResting() && Silent(inL, frames) && Silent(inR, frames);
    if (rest)
    {
        s32& w = m_master.WriteIndex();
        w = static_cast<s32>((static_cast<u32>(w) + frames) & static_cast<u32>(m_master.GetMask()));
        if (outL != inL) std::memset(outL, 0, sizeof(float) * frames);
        if (outR != inR) std::memset(outR, 0, sizeof(float) * frames);
    }
    // The group grid runs on across calls: a host's short calls still move the glides.
    u32 at = m_groupPhase;
    for (u32 i = 0; i < frames;)
    {
        if (at == 0)
        {
            if (gliding)
                GroupUpdate<true>();
            else
                GroupUpdate<false>();
        }
        const u32 n = std::min(4u - at, frames - i);
        if (!rest) Frames(i, i + n, inL, inR, outL, outR);
        i += n;
        at = (at + n) & 3u;
    }
    m_groupPhase = at;
    // A sample that is no number (or infinite) would stay in the tank for good: start it again
    // from silence. x - x is 0 for every finite x.
    F4 state = m_feedback - m_feedback + m_shelfZ - m_shelfZ;
    for (const Delay::DiffusionProcessor& line : m_diffusers)
        state += F4(line.d - line.d);
    if (_mm_movemask_ps(_mm_cmpeq_ps(state.v, _mm_setzero_ps())) != 0xF) Silence();
}

void SynthVerb::Silence()
{
    ClearLines();
    m_shelfZ = F4();
    m_quietFrames = 0;
}
} // namespace DSP
