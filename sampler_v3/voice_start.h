#pragma once
// The voice-start kernels' definition, compiled in parts by the voice_start_*.cpp files.
#include "dsp/exp2.h"
#include "dsp/lane_constants.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/lanes.h"

#include <cmath>

namespace SamplerV3::VoiceStart
{
using F4 = Strova::Vec::F4;
using Envelope = DSP::EnvelopeAHDSR<F4>;
using Lanes::At;

inline constexpr u32 kRandomMultiplier = 3265436265u;
inline constexpr u32 kRandomIncrement = 3554416254u;
inline constexpr float kRandomScale = 4.6567e-10f;

// One lane of an envelope parameter record from normalised attack, hold, decay and release.
inline void ComputeEnvelope(Envelope::Parameters& r, u32 lane, F4 times, float sustain)
{
    const F4 ms = ((times * times) * (times * times)) * DSP::Detail::Constants<F4>::f_tenthousand;
    const float m = At(r.sampleRate, lane) * 0.001f;
    const float frames = Lanes::Max(At(ms, 0) * m, 1.0f);
    const float attackIncrement = 1.0f / frames;
    At(r.attackIncrement, lane) = attackIncrement;
    At(r.holdEnd, lane) = (At(ms, 1) * m) * attackIncrement + 1.0f;
    const float st = Envelope::Parameters::st_ms2mult;
    At(r.decayMultiplier, lane) = DSP::FastExp2(st / Lanes::Max(At(ms, 2) * m + (-1.0f), 1.0f));
    At(r.releaseMultiplier, lane) = DSP::FastExp2(st / Lanes::Max(m * At(ms, 3) + (-1.0f), 1.0f));
    At(r.sustain, lane) = sustain;
}

// The state at the start of the attack: phase 0, the decay ahead, and silent until the first
// step: a release or fast release before it then fades from nothing, not from full level.
inline void StartEnvelope(Envelope& e, const Envelope::Parameters& r, u32 lane, float velocityGain)
{
    const float sustain = At(r.sustain, lane);
    At(e.phase, lane) = 0.0f;
    At(e.multiplier, lane) = At(r.decayMultiplier, lane);
    At(e.factor, lane) = 1.0f;
    At(e.target, lane) = sustain * velocityGain;
    At(e.range, lane) = (1.0f - sustain) * velocityGain;
    At(e.level, lane) = 0.0f;
}

// Times moved by an attack and a decay modulation (the decay's also moves the release; nothing
// moves the hold), kept inside 0..1.
inline F4 ModulatedTimes(F4 times, float attack, float decay)
{
    return Strova::Vec::Min(Strova::Vec::Max(times + F4(attack, 0.0f, decay, decay), F4(0.0f)), F4(1.0f));
}

inline float FloorF(float x) { return std::floor(x); }
} // namespace SamplerV3::VoiceStart

namespace SamplerV3
{
// Starts one lane: note-start sources, the matrix's per-note pass, pitch, gain and pan, the
// sample position (or the engine's start), loop and fade geometry, voice effects and the
// envelopes. Writes the lane's elements only, apart from the group-wide records it copies.
template <bool... kFlags>
void OnTriggerRtBinder<kFlags...>::Call(GroupImpl& g, VoiceRef& voice, const ZoneImpl& zone, const Trigger& trigger)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool kBits[8] = {kFlags...};
    constexpr bool kVoiceFx = kBits[0], kAmpEnv = kBits[1], kRandomTables = kBits[2], kModEnvs = kBits[3];
    constexpr bool kLfos = kBits[4], kEngineStart = kBits[5];
    constexpr bool kAmpEnvTimes = kBits[6] && kAmpEnv, kModEnvTimes = kBits[7] && kModEnvs;
    using namespace VoiceStart;
    using B = VoiceBlockImpl;

    auto& block = static_cast<VoiceBlockImpl&>(*voice.block);
    auto& c = static_cast<ComponentImpl&>(g.component);
    const u32 L = voice.lane & 3;

    if constexpr (kRandomTables)
    {
        const u32 s1 = c.randomState * kRandomMultiplier + kRandomIncrement;
        const u32 s2 = s1 * kRandomMultiplier + kRandomIncrement;
        At(block.Source(B::kSlotRandom1), L) = static_cast<float>(static_cast<Strova::s32>(s1)) * kRandomScale;
        At(block.Source(B::kSlotRandom2), L) = static_cast<float>(static_cast<Strova::s32>(s2)) * kRandomScale;
        c.randomState = s2;

        if (!g.currentTables.IsNull())
        {
            const auto& tables = static_cast<const TableProcessor&>(*g.currentTables);
            for (u32 k = 0; k < g.activeTables && k < 3; ++k)
            {
                const TableProcessor::State& table = tables.tables[k];
                const float len = At(table.length, L);
                const float x =
                    static_cast<float>(static_cast<u32>(table.retriggerMask) & c.renderPosition) * c.beatsPerTick;
                float t = x - FloorF(x / len) * len;
                if (t < 0.0f) t = t + len;
                At(block.table[k].tablePhase, L) = t;
                // The last breakpoint strictly below the phase, else the first.
                const u32 below = table.points.LowerBound(t);
                const float v = table.points.GetSize() == 0 ? 0.0f : table.points.GetValue(below == 0 ? 0 : below - 1);
                At(block.table[k].tableTarget, L) = v;
                At(block.table[k].tableValue, L) = v;
                At(block.Source(B::kSlotTable + k), L) = v;
            }
        }
    }

    if constexpr (kModEnvs)
        for (u32 j = 0; j < g.activeModEnvs && j < 3; ++j)
            At(block.Source(B::kSlotModEnv + j), L) = 0.0f;

    if constexpr (kLfos)
        for (u32 i = 0; i < g.activeLfos && i < 3; ++i)
        {
            const GroupImpl::LfoState& lfo = g.lfos[i];
            float p = lfo.lfoPageValues ? lfo.lfoPageValues[1].AsFloat() : 0.0f;
            // A lock period of 0 (no tick resolution yet) adds nothing.
            if (lfo.lfoSyncMode == 2 && lfo.lfoLockPeriod != 0)
                p = p + static_cast<float>(c.renderPosition % lfo.lfoLockPeriod) * lfo.lfoLockScale;
            B::LfoLanes& lanes = block.lfo[i];
            lanes.lfoTimeScale = lfo.lfoTimeScale;
            lanes.lfoRate = lfo.lfoRate;
            lanes.lfoIncrement = lfo.lfoIncrement;
            // Only the started lane's phase: the other lanes' voices keep theirs.
            const float y = p + 0.75f;
            float f = y - FloorF(y);
            if (f < 0.0f) f = f + 1.0f;
            const float ph = f - 0.5f;
            At(lanes.lfoPhase, L) = ph;
            const float tri = std::fabs(ph) * 4.0f + (-1.0f);
            const float w = At(lfo.lfoShapeWidth, L);
            const float cl = Lanes::Min(Lanes::Max(tri, -(w + w)), w + w);
            const float out = (cl * At(lfo.lfoShapedLevel, L)) * ((std::fabs(cl) * -0.25f) / w + 1.0f) +
                              At(lfo.lfoTriangleLevel, L) * tri;
            At(block.Source(B::kSlotLfo + i), L) = out;
        }

    if (!g.currentMatrix.IsNull())
        static_cast<const Zove::Matrix::Processor&>(*g.currentMatrix).Init_(block.matrixValues, L);

    // Pitch, gain and pan.
    At(block.notePitchTarget, L) = trigger.pitch;
    At(block.notePitch, L) = trigger.pitch;
    const float pitch = trigger.pitch + At(block.groupPitch, 0) + At(block.Dest(B::kSlotPitch), L);
    At(block.totalPitch, L) = pitch;
    // Beyond 64 octaves either way the ratio stops growing, so ratio and increment stay
    // finite; a NaN pitch gives the lowest ratio (the bound wins over a NaN).
    const float octaves = Lanes::Min(Lanes::Max(pitch * 0.0833333358f, -64.0f), 64.0f);
    const float ratio = Strova::Vec::Exp2Cubic(octaves);
    At(block.laneGain, L) = trigger.gain;
    At(block.lanePan, L) = trigger.pan;
    const float pan =
        Lanes::Min(Lanes::Max(trigger.pan + At(g.ampValues, 1) + At(block.Dest(B::kSlotPan), L), -1.0f), 1.0f);
    const float amp = trigger.gain * At(g.ampValues, 0) * At(block.Dest(B::kSlotAmp), L);
    At(block.panGainLeft, L) = ((pan + 3.0f) * amp) * (0.33333334f - pan * 0.33333334f);
    At(block.panGainRight, L) = ((3.0f - pan) * amp) * (pan * 0.33333334f + 0.33333334f);

    // The sample.
    const Detail::SampleProperties& sp = zone.audio.properties;
    const DSP::Sample& sample = *zone.sample;
    const bool reverse = g.reverse != 0;
    if constexpr (!kEngineStart)
    {
        const float begin = static_cast<float>(sp.trimStart);
        const float end = static_cast<float>(sp.trimStart + sp.trimLength - 1);
        At(block.laneSampleRate, L) = sample.GetSampleRate();
        block.sampleData[0][L] = sample.GetChannel(0);
        block.sampleData[1][L] = sample.GetChannel(sample.GetChannelCount() > 1 ? 1 : 0);
        At(block.startPos, L) = begin;
        At(block.endPos, L) = end;
        block.laneReverse[L] = g.reverse;
        block.forward[L] = reverse ? 0 : -1;
        const float inc = At(block.laneSampleRate, L) * (reverse ? -ratio : ratio) * block.rateScale;
        block.increment[L] = static_cast<double>(inc);
        block.position[L] = static_cast<double>(reverse ? end : begin);
    }
    else
    {
        const float len1 = static_cast<float>(sp.trimLength) + (-1.0f);
        const float s = At(block.Dest(B::kSlotStart), L) * len1;
        const float first = static_cast<float>(sp.trimStart);
        const float end = len1 + first;
        // The start modulation moves the playing end inside the trim (a NaN stays at the trim's
        // own end), so the range never turns over.
        const float pos = Lanes::Min(Lanes::Max(reverse ? end - s : s + first, first), end);
        const float* engineParams = reinterpret_cast<const float*>(&block.groupPitch.v) + 1;
        if (!reverse)
            block.engineBlock->Start(L, pos, end, ratio, false, engineParams, g.engineIntParams);
        else
            block.engineBlock->Start(L, first, pos, ratio, true, engineParams, g.engineIntParams);
    }

    // Loop and fade geometry, as the zone holds it.
    At(block.loopLengthBase, L) = static_cast<float>(sp.loopLength);
    block.loopOn[L] = (sp.loopFlags & 1) != 0 ? -1 : 0;
    At(block.fadeLength, L) = sp.fadeOut + 1.0f;
    At(block.fadeScale, L) = 1.0f / (sp.fadeOut + 1.0f);
    At(block.loopStart, L) = static_cast<float>(sp.loopStart);
    At(block.loopLength, L) = static_cast<float>(sp.loopLength);
    At(block.loopEnd, L) = static_cast<float>(sp.loopStart) + (-1.0f) + static_cast<float>(sp.loopLength);
    At(block.crossfadeLength, L) = sp.loopXFade + 1.0f;
    At(block.crossfadeScale, L) = 1.0f / (sp.loopXFade + 1.0f);

    if constexpr (kVoiceFx)
        if (!g.currentVoiceFx.IsNull() && block.voiceFxEntry)
        {
            const auto& fx = static_cast<const Zove::VoiceFX::Processor&>(*g.currentVoiceFx);
            auto* entry = static_cast<Zove::VoiceFX::Processor::Entry*>(block.voiceFxEntry);
            for (u32 i = 0; i < fx.activeEntryCount; ++i, entry = entry->GetNext())
            {
                const u32 first = entry->paramIndex;
                entry->callbacks.Update(entry->GetState(), block.totalPitch.v, &block.fxParams[first],
                                        &block.Dest(B::kSlotFX + first).v);
                entry->callbacks.InitVoice(entry->GetState(), L);
            }
        }

    const float vg = (-1.0f + trigger.velocity) * g.ampEnvVelocity + 1.0f;
    if constexpr (kAmpEnv)
    {
        F4 times = g.ampEnvDurations;
        if constexpr (kAmpEnvTimes)
            times = ModulatedTimes(times, At(block.Dest(B::kSlotAmpEnvAtk), L), At(block.Dest(B::kSlotAmpEnvDcy), L));
        ComputeEnvelope(block.ampEnvParams, L, times, g.ampEnvSustain);
    }
    else
        block.ampEnvParams = c.defaultAmpEnv;
    StartEnvelope(block.ampEnv, block.ampEnvParams, L, vg);

    if constexpr (kModEnvs)
        for (u32 j = 0; j < g.activeModEnvs && j < 3; ++j)
        {
            F4 times = g.modEnvDurations[j];
            if constexpr (kModEnvTimes)
                times = ModulatedTimes(times, At(block.Dest(B::kSlotModEnvAtk + j), L),
                                       At(block.Dest(B::kSlotModEnvDcy + j), L));
            ComputeEnvelope(block.modEnvParams[j], L, times, g.modEnvSustain[j]);
            const float vgj = (-1.0f + trigger.velocity) * g.modEnvVelocity[j] + 1.0f;
            StartEnvelope(block.modEnv[j], block.modEnvParams[j], L, vgj);
        }
}
} // namespace SamplerV3
