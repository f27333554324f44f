#pragma once
// The voice-start kernels' definition, compiled in parts by the voice_start_*.cpp files.
#include "dsp/lane_constants.h"
#include "sampler/component.h"
#include "sampler/engine_x.h"
#include "sampler/kernels.h"
#include "sampler_v3/lanes.h"
#include "sampler_v3/voice_start.h"
#include "zove/matrix.h"
#include "zove/voice_fx.h"

#include <cmath>

namespace Sampler::VoiceStart
{
using F4 = Strova::Vec::F4;
using SamplerV3::Lanes::At;

// Slots of the modulation area (sources, then destinations after the 20 sources).
enum : u32
{
    kSlotRandom1 = 6,
    kSlotRandom2 = 7,
    kSlotModEnv = 11,
    kSlotLfo = 14,
};
enum : u32
{
    kDestStart = 0,
    kDestPitch = 1,
    kDestFx = 2,
    kDestPan = 10,
    kDestAmpAtk = 11,
    kDestAmpDcy = 12,
    kDestModAtk = 13,
    kDestModDcy = 16,
    kDestLoop = 19,
    kDestAmp = 20,
    kDestLfoAmp = 21,
};

// Stored pitches far past hearing would wrap the ratio's exponent: 125 octaves either way.
inline constexpr float kMaxPitch = 1500.0f;

// The LFO's start wave at a phase in [-0.5, 0.5): the triangle mixed with its clipped parabola
// (an exact division, so the start value is the same on every processor).
inline float StartWave(float phase, float mix, float width, float gain)
{
    const float t = std::fabs(phase) * 4.0f + (-1.0f);
    const float c = SamplerV3::Lanes::Min(SamplerV3::Lanes::Max(t, -(width + width)), width + width);
    const float shaped = (gain * c) * ((std::fabs(c) * -0.25f) / width + 1.0f);
    return (shaped - t) * mix + t;
}

// The LFO's start phase from "Phase" and, locked to the clock, the clock position.
inline float StartPhase(float phase, u32 syncMode, u32 clock, u32 lockPeriod, float lockStep)
{
    float x = phase;
    // No tick resolution yet (period 0): the lock adds nothing.
    if (syncMode == 2 && lockPeriod != 0) x = x + static_cast<float>(clock % lockPeriod) * lockStep;
    x = x + 0.75f;
    x = x - std::floor(x);
    if (x < 0.0f) x = x + 1.0f;
    return x - 0.5f;
}
} // namespace Sampler::VoiceStart

namespace Sampler
{
// Starts one lane: the routed sources' start values, the matrix's per-note pass, pitch, gain
// and pan, the player, loop and fade values, voice effects and the envelopes. Writes the
// started lane only, apart from the default amp envelope record, which covers the block.
template <bool... kFlags>
void OnTriggerRtBinder<kFlags...>::Call(GroupImpl& g, Zove::VoiceManagerBase::VoiceRef& voice, const SampleRef& ref,
                                        const Trigger& trigger)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool kBits[8] = {kFlags...};
    constexpr bool kVoiceFx = kBits[0], kAmpEnv = kBits[1], kRandom = kBits[2], kModEnvs = kBits[3];
    constexpr bool kLfos = kBits[4], kEngineStart = kBits[5];
    constexpr bool kAmpTimes = kBits[6] && kAmpEnv, kModTimes = kBits[7] && kModEnvs;
    using namespace VoiceStart;
    using SamplerV3::VoiceStart::ComputeEnvelope;
    using SamplerV3::VoiceStart::ModulatedTimes;
    using SamplerV3::VoiceStart::StartEnvelope;
    namespace Lanes = SamplerV3::Lanes;

    auto& b = static_cast<VoiceBlock&>(*voice.block);
    ComponentImpl& c = g.component;
    const u32 L = voice.lane & 3;
    const u32 modEnvs = std::min<u32>(g.flags.modEnvsUsed, 3);
    const u32 lfos = std::min<u32>(g.flags.lfosUsed, 3);

    if constexpr (kRandom)
    {
        using SamplerV3::VoiceStart::kRandomIncrement;
        using SamplerV3::VoiceStart::kRandomMultiplier;
        using SamplerV3::VoiceStart::kRandomScale;
        const u32 s1 = c.randomState * kRandomMultiplier + kRandomIncrement;
        const u32 s2 = s1 * kRandomMultiplier + kRandomIncrement;
        At(b.Source(kSlotRandom1), L) = static_cast<float>(static_cast<Strova::s32>(s1)) * kRandomScale;
        At(b.Source(kSlotRandom2), L) = static_cast<float>(static_cast<Strova::s32>(s2)) * kRandomScale;
        c.randomState = s2;
    }
    if constexpr (kModEnvs)
        for (u32 i = 0; i < modEnvs; ++i)
            At(b.Source(kSlotModEnv + i), L) = 0.0f;
    if constexpr (kLfos)
        for (u32 i = 0; i < lfos; ++i)
        {
            const GroupImpl::Lfo& lfo = g.lfos[i];
            const float phase = g.lfoPages[i].values ? g.lfoPages[i].values[1].AsFloat() : 0.0f;
            const float p = StartPhase(phase, g.flags.lfoSyncMode[i], c.clockPosition, lfo.lockPeriod, lfo.lockStep);
            At(b.lfoPhase[i], L) = p;
            At(b.Source(kSlotLfo + i), L) =
                StartWave(p, At(lfo.shapeMix, L), At(lfo.clipWidth, L), At(lfo.shapeGain, L));
        }

    if (!g.matrixRt.IsNull()) static_cast<const Zove::Matrix::Processor&>(*g.matrixRt).Init_(b.matrix, L);

    // Pitch: no glide at the start.
    At(b.glideTarget, L) = trigger.pitch;
    At(b.glidePitch, L) = trigger.pitch;
    // A NaN pitch fails both comparisons and takes the lower bound.
    const float pitch = Lanes::Min(
        Lanes::Max(trigger.pitch + At(b.pitchSmoothed, 0) + At(b.Dest(kDestPitch), L), -kMaxPitch), kMaxPitch);
    At(b.lanePitch, L) = pitch;
    const float ratio = Strova::Vec::Exp2Cubic(pitch * 0.0833333358f);

    // Gain and pan, from the group's values as they stand.
    At(b.laneGain, L) = trigger.gain;
    At(b.lanePan, L) = trigger.pan;
    const float pan =
        Lanes::Min(Lanes::Max(trigger.pan + At(g.amplitude, 1) + At(b.Dest(kDestPan), L), -1.0f), 1.0f);
    const float gain = trigger.gain * At(g.amplitude, 0) * At(b.Dest(kDestAmp), L);
    At(b.laneLeftGain, L) = ((pan + 3.0f) * gain) * (0.33333334f - pan * 0.33333334f);
    At(b.laneRightGain, L) = ((3.0f - pan) * gain) * (pan * 0.33333334f + 0.33333334f);

    // The player.
    const Detail::SampleProperties sp = ref.GetProperties();
    const DSP::Sample& sample = ref.GetSample();
    const bool reverse = g.reverse != 0;
    const float first = static_cast<float>(sp.trimStart);
    const float end = static_cast<float>(sp.trimStart + sp.trimLength - 1);
    DSP::SamplePlayerV4& p = b.player;
    if constexpr (!kEngineStart)
    {
        p.rate[L] = sample.GetSampleRate();
        p.dataLeft[L] = sample.GetChannel(0);
        p.dataRight[L] = sample.GetChannel(sample.GetChannelCount() > 1 ? 1 : 0);
        p.lower[L] = first;
        p.upper[L] = end;
        p.reverse[L] = g.reverse;
        p.forward[L] = reverse ? 0u : 0xFFFFFFFFu;
        const float step = p.rate[L] * (reverse ? -ratio : ratio) * p.rateReciprocal;
        p.increment[L] = static_cast<double>(step);
        p.position[L] = static_cast<double>(reverse ? end : first);
    }
    else
    {
        const float last = static_cast<float>(static_cast<Strova::s32>(sample.GetFrameCount()) - 1);
        const float span = static_cast<float>(sp.trimLength - 1);
        const float d = At(b.Dest(kDestStart), L);
        const float moved = reverse ? end - d * span : first + d * span;
        const float bound = Lanes::Min(Lanes::Max(moved, 0.0f), Lanes::Max(last, 0.0f));
        if (!reverse)
            b.engineBlock->Start(b, L, bound, end, ratio, false);
        else
            b.engineBlock->Start(b, L, first, bound, ratio, true);
    }

    // Loop and fade values.
    At(b.loopLength, L) = static_cast<float>(sp.loopLength);
    At(b.modulatedLoopLength, L) = static_cast<float>(sp.loopLength);
    At(b.loopStart, L) = static_cast<float>(sp.loopStart);
    At(b.loopEnd, L) = static_cast<float>(sp.loopStart) + (-1.0f) + static_cast<float>(sp.loopLength);
    b.loopMask[L] = (sp.loopFlags & 1) != 0 ? -1 : 0;
    At(b.fadeLength, L) = sp.fadeOut + 1.0f;
    At(b.fadeStep, L) = 1.0f / (sp.fadeOut + 1.0f);
    At(b.crossfadeLength, L) = sp.loopXFade + 1.0f;
    At(b.crossfadeStep, L) = 1.0f / (sp.loopXFade + 1.0f);

    if constexpr (kVoiceFx)
        if (!g.voiceFxRt.IsNull() && b.effectChain)
        {
            const auto& fx = static_cast<const Zove::VoiceFX::Processor&>(*g.voiceFxRt);
            auto* entry = static_cast<Zove::VoiceFX::Processor::Entry*>(const_cast<void*>(b.effectChain));
            for (u32 i = 0; i < fx.activeEntryCount; ++i, entry = entry->GetNext())
            {
                const u32 k = entry->paramIndex;
                entry->callbacks.Update(entry->GetState(), b.lanePitch.v, &b.effectSmoothed[k], &b.Dest(kDestFx + k).v);
                entry->callbacks.InitVoice(entry->GetState(), L);
            }
        }

    const float vg = (-1.0f + trigger.velocity) * g.ampEnvelope.velocity + 1.0f;
    if constexpr (kAmpEnv)
    {
        F4 times = g.ampEnvelope.times;
        if constexpr (kAmpTimes)
            times = ModulatedTimes(times, At(b.Dest(kDestAmpAtk), L), At(b.Dest(kDestAmpDcy), L));
        ComputeEnvelope(b.ampEnvParams, L, times, g.ampEnvelope.sustain);
    }
    else
        b.ampEnvParams = c.defaultAmpEnvelope;
    StartEnvelope(b.ampEnv, b.ampEnvParams, L, vg);

    if constexpr (kModEnvs)
        for (u32 i = 0; i < modEnvs; ++i)
        {
            const GroupImpl::EnvelopeValues& values = g.modEnvs[i].values;
            F4 times = values.times;
            if constexpr (kModTimes)
                times = ModulatedTimes(times, At(b.Dest(kDestModAtk + i), L), At(b.Dest(kDestModDcy + i), L));
            ComputeEnvelope(b.modEnvParams[i], L, times, values.sustain);
            StartEnvelope(b.modEnv[i], b.modEnvParams[i], L, (-1.0f + trigger.velocity) * values.velocity + 1.0f);
        }
}
} // namespace Sampler
