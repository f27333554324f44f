#include "engine/effects/beat_delay_core.h"

#include "dsp/stereo_lanes.h"
#include "engine/effects/cutoff_limit.h"
#include "engine/effects/finite_state.h"

#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
namespace
{
using Strova::s32;
using Strova::u32;
using Strova::Vec::F4;
using SVF = DSP::SVF<F4>;

constexpr float kPi = 3.14159012f;

// A note number as Hz through the quartic 2^x.
float NoteToHz(float note) { return 440.0f * Strova::Vec::Exp2((note - 69.0f) * (1.0f / 12.0f)); }

// The longest delay whose four-point read stays behind the write position.
constexpr float kLongest = static_cast<float>(BeatDelayCore::kLineSize - 4);

void OnePole(F4 cutoff, F4 piOverRate, F4& w, F4& rcpW1, F4& wm1)
{
    w = DSP::TanApprox(cutoff * piOverRate);
    rcpW1 = Strova::Vec::Rcp(w + F4(1.0f));
    wm1 = w - F4(1.0f);
}
} // namespace

BeatDelayCore::BeatDelayCore()
{
    for (DSP::Delay::Processor<float>& line : m_lines)
        m_master.Attach(line);
    m_master.SetBufferSize(kLineSize);
}

bool BeatDelayCore::SetTempo(float beatsPerSecond)
{
    if (!(beatsPerSecond > 0.0f) || !std::isfinite(beatsPerSecond)) return false;
    secondsPerBeat = 1.0f / beatsPerSecond;
    return true;
}

void BeatDelayCore::UpdateEchoFilters()
{
    // The stages keep their memory as h = s / 2W (the output is W (h + z)): with a new W the
    // memory must follow, or a cutoff jump multiplies what the echo holds by the ratio of the
    // two W for a sample (Lo - Hi from 0 to 0.5: a bass echo of 0.5 clicked at 70).
    const F4 lowBefore = lowW, highBefore = highW;
    // Past the Nyquist frequency (the top echo cutoffs below about 35 kHz) the tangent series
    // runs away, to W in the thousands at 8 kHz, and the rescale below multiplied the memories
    // by as much at the next cutoff or rate: a burst of 9 from a signal of 0.5.
    const F4 top(Effects::TopCutoff(sampleRate));
    OnePole(Strova::Vec::Min(lowCutoff, top), piOverRate, lowW, lowRcpW1, lowWm1);
    OnePole(Strova::Vec::Min(highCutoff, top), piOverRate, highW, highRcpW1, highWm1);
    // A cutoff of no width (a "Lo - Hi" far below its range) starts the memories from silence.
    auto ratio = [](float before, float now)
    {
        const float r = before / now;
        return std::isfinite(r) ? r : 0.0f;
    };
    const F4 lowScale(ratio(lowBefore[0], lowW[0])), highScale(ratio(highBefore[0], highW[0]));
    lowZ1 = lowZ1 * lowScale;
    lowZ2 = lowZ2 * lowScale;
    highZ = highZ * highScale;
}

void BeatDelayCore::SetSampleRate(float rate)
{
    sampleRate = rate;
    band.period = F4(1.0f / rate);
    band.Update();
    piOverRate = F4(kPi / rate);
    UpdateEchoFilters();
}

void BeatDelayCore::SetParameters(const Settings& s)
{
    const float H = s.loHi, R = s.resonance, m = s.mix;
    const float twoH = 2.0f * H;
    const float bandHz = NoteToHz(36.0f + 48.0f * H);
    const float lowHz = NoteToHz(48.0f + 84.0f * std::fmin(twoH * twoH, 1.0f));
    const float highHz = NoteToHz(24.0f + 84.0f * std::fmax(twoH - 1.0f, 0.0f));
    band.cutoff = F4(std::fmin(std::fmax(bandHz, 1.0f), SVF::Parameters::kMax));
    band.resonance = F4(0.35f * R + 0.6f);
    band.Update();
    blendDry = F4(1.0f - R);
    blendBand = F4(R);
    lowCutoff = F4(lowHz);
    highCutoff = F4(highHz);
    UpdateEchoFilters();

    // Times beyond the lines would read them modulo their length: hold them at the end.
    const u32 unit = s.unit < 3 ? s.unit : 2, offset = s.offset < 5 ? s.offset : 4;
    const float a =
        std::fmin(secondsPerBeat * 0.001f * kUnits[unit] * static_cast<float>(s.time) * sampleRate, kLongest);
    reads[0].Set(a);
    reads[1].Set(std::fmin(a * kMult[offset], kLongest));

    const float D = 0.18381651f * (Strova::Vec::Exp2Cubic(2.625f * s.feedback) - 1.0f);
    const float C = std::fmin(2.0f * s.crossOver, 1.0f);
    feedbackMatrix = F4((1.0f - C) * D, (1.0f - C) * D, C * D, C * D);
    const float B = std::fmax(2.0f * s.crossOver - 1.0f, 0.0f);
    echoWeights = F4(1.0f, 1.0f / (3.0f * (B + 0.5f * (B * B - B)) + 1.0f), 1.0f, 1.0f);
    dry = F4(std::fmin(2.0f * (1.0f - m), 1.0f));
    wet = F4(m * (2.0f - m));
}

void BeatDelayCore::Process(u32 frames, const float* inL, const float* inR, float* outL, float* outR)
{
    using namespace Strova::Vec;
    // Everything the frame loop reads is copied: the line and output stores may not alias it,
    // so it stays in registers.
    const SVF::Parameters bp = band;
    const SVF::Limiter sat(bp);
    SVF::State bs = bandState;
    const F4 straight = _mm_movelh_ps(feedbackMatrix.v, feedbackMatrix.v); // (1 - C) D
    const F4 crossed = _mm_movehl_ps(feedbackMatrix.v, feedbackMatrix.v);  // C D
    const F4 bandScale = F4(2.0f) * bp.bandGain * blendBand, plain = blendDry;
    const F4 lw = lowW, lr = lowRcpW1, lm = lowWm1, hr = highRcpW1, hm = highWm1, weights = echoWeights;
    const F4 dryGain = dry, wetGain = wet;
    F4 z1 = lowZ1, z2 = lowZ2, zh = highZ, e = echo;
    const DSP::Delay::ReadPosition readL = reads[0], readR = reads[1];
    s32 w = m_master.WriteIndex();
    const s32 mask = m_master.GetMask();
    float* lineL = m_lines[0].GetBuffer();
    float* lineR = m_lines[1].GetBuffer();
    for (u32 i = 0; i < frames; ++i)
    {
        const F4 x = DSP::Lanes::LoadStereo(inL[i], inR[i]);
        const SVF::Taps t = SVF::Step(bp, sat, bs, x);
        const F4 swapped = _mm_shuffle_ps(e.v, e.v, _MM_SHUFFLE(2, 3, 0, 1));
        F4 fb = Clamp(straight * e + crossed * swapped, F4(-4.0f), F4(4.0f));
        fb = (F4(1.0f) - Abs(fb) * F4(0.125f)) * fb;
        const F4 u = fb + plain * x + bandScale * t.bp;
        lineL[w & mask] = DSP::Lanes::Left(u);
        lineR[w & mask] = DSP::Lanes::Right(u);
        F4 r(DSP::Delay::ReadCubic(lineL, w, mask, readL), DSP::Delay::ReadCubic(lineR, w, mask, readR), 0.0f,
             0.0f);
        w = (w + 1) & mask;
        F4 h = (r - lm * z1) * lr;
        r = lw * (h + z1);
        z1 = h;
        h = (r - lm * z2) * lr;
        r = lw * (h + z2);
        z2 = h;
        h = (r - hm * zh) * hr;
        r = h - zh;
        zh = h;
        e = r * weights;
        DSP::Lanes::StoreStereo(dryGain * x + wetGain * e, outL[i], outR[i]);
    }
    m_master.WriteIndex() = w;
    bandState = bs;
    lowZ1 = z1;
    lowZ2 = z2;
    highZ = zh;
    echo = e;
    if (!Effects::Finite({e, bs.hp, bs.s1, bs.s2, z1, z2, zh})) Silence();
}

void BeatDelayCore::Silence()
{
    const F4 zero(0.0f);
    bandState = {zero, zero, zero};
    lowZ1 = lowZ2 = highZ = echo = zero;
    for (DSP::Delay::Processor<float>& line : m_lines)
        std::memset(line.GetBuffer(), 0, sizeof(float) * line.GetCapacity());
}
} // namespace Tessaline::Engine
