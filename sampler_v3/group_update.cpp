#include "strova/system/base/atomic.h"
#include "sampler_v3/group_update.h"

#include "dsp/lane_constants.h"
#include "sampler_v3/engine.h"
#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"
#include "strova/data/type_v4.h"

#include <bit>

namespace SamplerV3
{
using Strova::s32;
using Strova::u32;
using F4 = Strova::Vec::F4;

const ComponentImpl::LfoUnit ComponentImpl::kLfoUnit[5] = {
    {0.5f, 2.0f},                              // "Half"
    {std::bit_cast<float>(0x3F2AAAABu), 1.5f}, // "Dot"
    {1.0f, 1.0f},                              // "One"
    {1.5f, std::bit_cast<float>(0x3F2AAAABu)}, // "Tripl"
    {2.0f, 0.5f},                              // "Dbl"
};

namespace
{
// About 1 / (2^2.625 - 1): a Gain of 0.75 is unity.
const float kGainScale = std::bit_cast<float>(0x3E462285u);
} // namespace

float GainCurve(float v)
{
    // The power of two times the scale is exact, so scaling the cubic's result is the same
    // number as scaling its 2^n first.
    return Strova::Vec::Exp2Cubic(v * 3.5f) * kGainScale + -kGainScale;
}

LfoShapeCoefficients ComputeLfoShape(float shape)
{
    const F4 u = F4(shape) * F4(2.0f);
    const F4 e = (Strova::Vec::Max(u - F4(1.0f), F4(0.0f)) * DSP::LFO<F4>::kForty) *
                 DSP::Detail::ConvertConstants<F4>::f_db2a_mult;
    const F4 d = Strova::Vec::Exp2(e) + F4(1.0f);
    const F4 clipped = Strova::Vec::Min(u, F4(1.0f));
    return {Strova::Vec::RcpEstimate(d)[0], (F4(1.0f) - clipped)[0], (clipped * d)[0]};
}

float FreeLfoRate(float speed) { return Strova::Vec::Exp2Cubic(speed * 7.0f) * 0.125f; }

SyncedLfoRate ComputeSyncedLfoRate(float speed, s32 mult, const ComponentImpl::SyncDivision (&table)[8],
                                   float tempo)
{
    // Speed and Mult come from parameters whose ranges keep them inside the tables; a value
    // from outside (or not a number) is held to the nearest end.
    const float x = speed * 7.0f;
    const u32 i = x >= 7.0f ? 7u : (x >= 1.0f ? static_cast<u32>(x) : 0u);
    const u32 m = mult < 0 ? 0u : (mult > 4 ? 4u : static_cast<u32>(mult));
    const ComponentImpl::LfoUnit& unit = ComponentImpl::kLfoUnit[m];
    SyncedLfoRate r;
    r.rate = (table[i].multiplier * tempo) * unit.rate;
    const float period = unit.period * table[i].ticks;
    r.lockPeriod = static_cast<u32>(period);
    // Before the tick resolution is known the period is 0: no scale rather than an infinite one.
    r.lockScale = r.lockPeriod == 0 ? 0.0f : 1.0f / period;
    return r;
}

// ---- the update kernel ----

namespace
{
using DSP::Integral32;

// Other threads write page values while the audio thread reads them, one aligned word each.
inline Integral32 Read(const Integral32* values, u32 i)
{
    return Integral32(Strova::System::AtomicLoad(values[i].bits, Strova::System::kRelaxed));
}
inline float ReadFloat(const Integral32* values, u32 i) { return Read(values, i).AsFloat(); }

} // namespace

EnvelopeSettings ReadEnvelopePage(const Integral32* page, bool fullEnvelopes, bool sustain)
{
    const float attack = ReadFloat(page, 0), hold = ReadFloat(page, 1), decay = ReadFloat(page, 2);
    if (fullEnvelopes)
        return {F4(attack, hold, decay, ReadFloat(page, 4)), sustain ? ReadFloat(page, 3) : 0.0f,
                ReadFloat(page, 5)};
    // Four values: with sustain a gate (full level while held, falling over the decay time once
    // released), without it an attack-hold-decay to silence.
    if (sustain) return {F4(attack, 0.0f, 0.0f, decay), 1.0f, ReadFloat(page, 3)};
    return {F4(attack, hold, decay, GroupImpl::kDefaultReleaseTime), 0.0f, ReadFloat(page, 3)};
}

namespace
{
void UpdateMain(GroupImpl& g, ComponentImpl& c)
{
    const Integral32* main = g.mainPage.values;
    const Integral32 pitch = Read(main, 0);
    static_cast<Engine&>(c.GetModule()).OnSetCustomParameters(g, main + 6);
    const Integral32* engine = g.enginePage.values;
    g.pitchValues = F4(pitch.AsFloat(), ReadFloat(engine, 0), ReadFloat(engine, 1), ReadFloat(engine, 2));
    g.reverse = Read(main, 1).bits != 0 ? 1 : 0;
    g.pitchFlags |= 0x01;
}

void UpdateLevels(GroupImpl& g)
{
    const Integral32* main = g.mainPage.values;
    g.ampValues = F4(GainCurve(ReadFloat(main, 2)), ReadFloat(main, 3), GainCurve(ReadFloat(main, 4)),
                     GainCurve(ReadFloat(main, 5)));
    g.pitchFlags |= 0x04;
}

void UpdateVoiceFx(GroupImpl& g)
{
    for (u32 i = 0; i < 8; ++i)
        g.fxValues[i] = ReadFloat(g.fxPage.values, i);
    g.pitchFlags |= 0x02;
}

void UpdateAmpEnvelope(GroupImpl& g, bool fullEnvelopes)
{
    const EnvelopeSettings e = ReadEnvelopePage(g.ampEnvPage.values, fullEnvelopes, g.ampSustain != 0);
    g.ampEnvDurations = e.durations;
    g.ampEnvSustain = e.sustain;
    g.ampEnvVelocity = e.velocity;
    g.releaseEnvFlags = static_cast<u8>((g.releaseEnvFlags & ~0x02) | (g.ampEnvEnabled ? 0x02 : 0x00));
}

void UpdateModEnvelopes(GroupImpl& g, bool fullEnvelopes, u32 count)
{
    for (u32 j = 0; j < count; ++j)
    {
        const EnvelopeSettings e =
            ReadEnvelopePage(g.modEnvPages[j].values, fullEnvelopes, g.modEnvs[j].sustain != 0);
        g.modEnvDurations[j] = e.durations;
        g.modEnvSustain[j] = e.sustain;
        g.modEnvVelocity[j] = e.velocity;
    }
}

void UpdateLfos(GroupImpl& g, const ComponentImpl& c, u32 count)
{
    for (u32 k = 0; k < count; ++k)
    {
        GroupImpl::LfoState& lfo = g.lfos[k];
        const Integral32* page = g.lfoPages[k].values;
        const LfoShapeCoefficients shape = ComputeLfoShape(ReadFloat(page, 0));
        lfo.lfoShapeWidth = F4(shape.width);
        lfo.lfoTriangleLevel = F4(shape.triangleLevel);
        lfo.lfoShapedLevel = F4(shape.shapedLevel);
        float rate;
        if (lfo.lfoSyncMode == 0)
            rate = FreeLfoRate(ReadFloat(page, 2));
        else
        {
            const SyncedLfoRate synced =
                ComputeSyncedLfoRate(ReadFloat(page, 2), Read(page, 3).AsInt(), c.syncDivisions, c.tempo);
            rate = synced.rate;
            lfo.lfoLockPeriod = synced.lockPeriod;
            lfo.lfoLockScale = synced.lockScale;
        }
        lfo.lfoRate = F4(rate);
        lfo.lfoIncrement = lfo.lfoRate * lfo.lfoTimeScale;
        // Held notes follow rate edits and tempo changes at once, not only blocks a voice
        // starts in next.
        for (auto* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
        {
            VoiceBlockImpl::LfoLanes& lanes = static_cast<VoiceBlockImpl&>(*b).lfo[k];
            lanes.lfoRate = lfo.lfoRate;
            lanes.lfoIncrement = lfo.lfoIncrement;
        }
    }
}
} // namespace

template <bool... kFlags> void OnProcessParametersRtBinder<kFlags...>::Call(GroupImpl& g)
{
    static_assert(sizeof...(kFlags) == 7);
    constexpr bool kSection[] = {kFlags...};
    auto& c = static_cast<ComponentImpl&>(g.component);
    const Config& config = c.classRecord.config;
    const bool full = config.envelopeSustain != 0;
    if constexpr (kSection[0]) UpdateMain(g, c);
    if constexpr (kSection[1]) UpdateLevels(g);
    if constexpr (kSection[2]) UpdateVoiceFx(g);
    if constexpr (kSection[3]) UpdateAmpEnvelope(g, full);
    // Section 4 (the pad) has nothing to compute: the render reads the pad values itself.
    if constexpr (kSection[5]) UpdateModEnvelopes(g, full, config.modEnvCount < 3 ? config.modEnvCount : 3u);
    if constexpr (kSection[6]) UpdateLfos(g, c, config.lfoCount < 3 ? config.lfoCount : 3u);
}

const Kernels::ParametersFn* GetParameterUpdateKernels()
{
    return Strova::Detail::TBinder<OnProcessParametersRtBinder, 7>::kFunctions.data();
}
} // namespace SamplerV3
