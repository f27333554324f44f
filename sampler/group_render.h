#pragma once
// The group render kernels' definition, compiled in parts by the group_render_*.cpp files.
#include "strova/system/base/atomic.h"
#include "sampler/component.h"
#include "sampler/engine_x.h"
#include "sampler/kernels.h"
#include "sampler/voice_start.h"
#include "sampler_v3/mod_sources.h"
#include "zove/matrix.h"
#include "zove/voice_fx.h"

#include <algorithm>
#include <emmintrin.h>

// Per span, every block of a group in control steps of four frames (pitch and glide, levels,
// effect values, controllers and pad, loop length, modulation envelopes, LFOs, matrix), each
// step followed by the block's render of those frames; with nothing to step, 32-frame chunks.
// The steps fall every four frames of the block's stream, however events and hosts cut it.
// Audio thread only: nothing here allocates, locks or waits.
namespace Sampler::GroupRender
{
using F4 = Strova::Vec::F4;
using namespace VoiceStart;
using SamplerV3::Lanes::Broadcast;
using SamplerV3::Lanes::Moving;

inline F4 Smooth(F4 value, F4 target, F4 coefficient) { return value + (target - value) * coefficient; }

// The render's LFO wave at a folded phase: the triangle mixed with its clipped parabola, the
// width's reciprocal from the processor's estimate refined once.
inline F4 RenderWave(F4 phase, F4 mix, F4 width, F4 gain)
{
    using Strova::Vec::Abs;
    const F4 t = F4(4.0f) * Abs(phase) - F4(1.0f);
    const F4 w2 = width + width;
    const F4 c = Strova::Vec::Min(Strova::Vec::Max(t, F4(0.0f) - w2), w2);
    const F4 shaped = (gain * c) * (F4(1.0f) - (Abs(c) * F4(0.25f)) * Strova::Vec::Rcp(width));
    return t + mix * (shaped - t);
}

struct Context
{
    GroupImpl& group;
    ComponentImpl& component;
    const Zove::Matrix::Processor* matrix;
    const Zove::VoiceFX::Processor* voiceFx;
    u32 modEnvs, lfos;
};

inline void StepPitch(const Context& x, VoiceBlock& b)
{
    b.pitchSmoothed = Smooth(b.pitchSmoothed, b.pitchTarget, x.component.timing.channels[1].coefficient);
    b.glidePitch = Smooth(b.glidePitch, b.glideTarget, x.group.glideCoefficient);
    // Stored pitches far past hearing would make the power infinite; a NaN takes the lower bound.
    b.lanePitch = Strova::Vec::Min(
        Strova::Vec::Max(Broadcast(b.pitchSmoothed, 0) + b.glidePitch + b.Dest(kDestPitch), F4(-kMaxPitch)),
        F4(kMaxPitch));
    const F4 ratio = Strova::Vec::Exp2(b.lanePitch * F4(0.0833333358f));
    DSP::SamplePlayerV4& p = b.player;
    // Each lane keeps its direction: the sign of its step, a negative zero counting as backwards.
    const __m128 previous =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(p.increment)), _mm_cvtpd_ps(_mm_loadu_pd(p.increment + 2)));
    const F4 sign = _mm_or_ps(_mm_and_ps(previous, _mm_set1_ps(-0.0f)), _mm_set1_ps(1.0f));
    const F4 step = ((ratio * sign) * F4(_mm_loadu_ps(p.rate))) * F4(p.rateReciprocal);
    _mm_storeu_pd(p.increment, _mm_cvtps_pd(step.v));
    _mm_storeu_pd(p.increment + 2, _mm_cvtps_pd(_mm_movehl_ps(step.v, step.v)));
    if (b.engineBlock) b.engineBlock->Update(b, b.lanePitch, Broadcast(b.pitchSmoothed, 1), Broadcast(b.pitchSmoothed, 2));
}

inline void StepLevels(const Context& x, VoiceBlock& b)
{
    b.amplitudeSmoothed = Smooth(b.amplitudeSmoothed, b.amplitudeTarget, x.component.timing.channels[0].coefficient);
    const F4 pan = Strova::Vec::Min(
        Strova::Vec::Max(Broadcast(b.amplitudeSmoothed, 1) + b.lanePan + b.Dest(kDestPan), F4(-1.0f)), F4(1.0f));
    const F4 g = (Broadcast(b.amplitudeSmoothed, 0) * b.laneGain * b.Dest(kDestAmp)) * F4(0.33333334f);
    b.laneLeftGain = (g * (F4(1.0f) - pan)) * (F4(3.0f) + pan);
    b.laneRightGain = (g * (F4(1.0f) + pan)) * (F4(3.0f) - pan);
}

inline void StepEffects(const Context& x, VoiceBlock& b)
{
    const F4 coefficient = x.component.timing.channels[0].coefficient;
    for (u32 half = 0; half < 8; half += 4)
        Smooth(F4::Load(b.effectSmoothed + half), F4::Load(b.effectTargets + half), coefficient)
            .Store(b.effectSmoothed + half);
    if (!x.voiceFx || !b.effectChain) return;
    auto* entry = static_cast<Zove::VoiceFX::Processor::Entry*>(const_cast<void*>(b.effectChain));
    for (u32 i = 0; i < x.voiceFx->activeEntryCount; ++i, entry = entry->GetNext())
        entry->callbacks.Update(entry->GetState(), b.lanePitch.v, b.effectSmoothed + entry->paramIndex,
                                &b.Dest(kDestFx + entry->paramIndex).v);
}

inline void StepControllers(const Context& x, VoiceBlock& b)
{
    const F4 coefficient = x.component.timing.channels[0].coefficient;
    const float* global = x.component.controllers;
    b.controllerTarget = F4(global[0], global[1], global[2], global[3]);
    b.controllerSmoothed = Smooth(b.controllerSmoothed, b.controllerTarget, coefficient);
    for (u32 i = 0; i < 3; ++i)
        b.Source(i) = Broadcast(b.controllerSmoothed, static_cast<int>(i));
    // Pad values are parameters the main thread writes; each is one aligned word.
    const DSP::Integral32* pad = x.group.xyPage.values;
    auto read = [pad](u32 i) { return DSP::Integral32(Strova::System::AtomicLoad(pad[i].bits, Strova::System::kRelaxed)).AsFloat(); };
    b.xyTarget = F4(read(0), read(1), read(2), 0.0f);
    b.xySmoothed = Smooth(b.xySmoothed, b.xyTarget, coefficient);
    for (u32 i = 0; i < 3; ++i)
        b.Source(8 + i) = Broadcast(b.xySmoothed, static_cast<int>(i));
}

inline void StepLoop(VoiceBlock& b)
{
    using Strova::Vec::Max, Strova::Vec::Min, Strova::Vec::Select;
    const F4 mask = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b.loopMask)));
    const F4 modulated = Max(b.Dest(kDestLoop) * b.loopLength, F4(1.0f));
    // A longer loop stops at the trim's end: past it the lane would only hold its end frame.
    const F4 room = Max((F4::LoadUnaligned(b.player.upper) - b.loopStart) + F4(1.0f), F4(1.0f));
    b.modulatedLoopLength = Select(mask, modulated, Min(modulated, room));
    b.loopEnd = Select(mask, b.loopEnd, b.loopStart + b.modulatedLoopLength - F4(1.0f));
}

inline void StepModEnvelopes(const Context& x, VoiceBlock& b)
{
    for (u32 i = 0; i < x.modEnvs; ++i)
    {
        b.Source(kSlotModEnv + i) = SamplerV3::StepEnvelope(b.modEnvParams[i], b.modEnv[i]);
    }
}

inline void StepLfos(const Context& x, VoiceBlock& b)
{
    for (u32 i = 0; i < x.lfos; ++i)
    {
        const GroupImpl::Lfo& lfo = x.group.lfos[i];
        b.lfoPhase[i] = SamplerV3::AdvanceLfoPhase(lfo.phaseStep, b.lfoPhase[i]);
        b.Source(kSlotLfo + i) =
            RenderWave(b.lfoPhase[i], lfo.shapeMix, lfo.clipWidth, lfo.shapeGain) * b.Dest(kDestLfoAmp + i);
    }
}

inline void ApplyMatrix(const Context& x, VoiceBlock& b)
{
    if (x.matrix) x.matrix->Apply_(b.matrix);
}

// Bit 0 pitch, 1 effect values, 2 levels: the values still away from their targets.
template <bool kPitch, bool kFx, bool kAmp> u8 Settle(const Context& x, const VoiceBlock& b)
{
    u8 moving = 0;
    const F4 general = x.component.timing.channels[0].threshold;
    if constexpr (kPitch)
        if (Moving(b.pitchTarget, b.pitchSmoothed, x.component.timing.channels[1].threshold) ||
            Moving(b.glideTarget, b.glidePitch, F4(0.0001f)))
            moving |= 0x01;
    if constexpr (kFx)
        if (Moving(F4::Load(b.effectTargets), F4::Load(b.effectSmoothed), general) ||
            Moving(F4::Load(b.effectTargets + 4), F4::Load(b.effectSmoothed + 4), general))
            moving |= 0x02;
    if constexpr (kAmp)
        if (Moving(b.amplitudeTarget, b.amplitudeSmoothed, general)) moving |= 0x04;
    return moving;
}
} // namespace Sampler::GroupRender

namespace Sampler
{
template <bool... kFlags> void OnProcessRtBinder<kFlags...>::Call(GroupImpl& g, const BufferInfo& info, u32 frames)
{
    static_assert(sizeof...(kFlags) == 8);
    using namespace GroupRender;
    constexpr bool kBit[] = {kFlags...};
    constexpr bool kPitch = kBit[0], kFx = kBit[1], kAmp = kBit[2], kLoop = kBit[3], kControllers = kBit[4];
    constexpr bool kModEnvs = kBit[5], kLfos = kBit[6], kTables = kBit[7];
    constexpr bool kSettling = kPitch || kFx || kAmp;
    constexpr bool kMatrix = kControllers || kModEnvs || kLfos || kTables;
    constexpr bool kStepped = kSettling || kLoop || kMatrix;

    ComponentImpl& c = g.component;
    const Context x{g,
                    c,
                    g.matrixRt.IsNull() ? nullptr : static_cast<const Zove::Matrix::Processor*>(g.matrixRt.Get()),
                    g.voiceFxRt.IsNull() ? nullptr : static_cast<const Zove::VoiceFX::Processor*>(g.voiceFxRt.Get()),
                    std::min<u32>(g.flags.modEnvsUsed, 3),
                    std::min<u32>(g.flags.lfosUsed, 3)};
    u8 moving = 0;
    for (auto* item = g.blocks.GetFirst(); item; item = item->GetNext())
    {
        auto& b = static_cast<VoiceBlock&>(*item);
        BufferInfo local = info;
        if constexpr (!kStepped)
        {
            for (u32 n = frames / 32; n > 0; --n)
                b.renderKernel(g, b, local, 32);
            b.renderKernel(g, b, local, frames % 32);
        }
        else
        {
            // Targets first: a span too short for a step must still leave an edit pending
            // rather than settled against old copies.
            if constexpr (kPitch) b.pitchTarget = g.pitch;
            if constexpr (kAmp) b.amplitudeTarget = g.amplitude;
            if constexpr (kFx)
                for (u32 i = 0; i < 8; ++i)
                    b.effectTargets[i] = g.effectValues[i];
            const auto step = [&]
            {
                if constexpr (kPitch) StepPitch(x, b);
                if constexpr (kAmp) StepLevels(x, b);
                if constexpr (kFx) StepEffects(x, b);
                if constexpr (kControllers) StepControllers(x, b);
                if constexpr (kLoop) StepLoop(b);
                if constexpr (kModEnvs) StepModEnvelopes(x, b);
                if constexpr (kLfos) StepLfos(x, b);
                if constexpr (kMatrix) ApplyMatrix(x, b);
            };
            // The frames left of a step that an earlier span began ride on it: a host's calls
            // of one to three frames still glide, smooth and modulate.
            const u32 head = std::min((4u - b.stepPhase) & 3u, frames);
            if (head) b.renderKernel(g, b, local, head);
            const u32 rest = frames - head;
            for (u32 n = rest / 4; n > 0; --n)
            {
                step();
                b.renderKernel(g, b, local, 4);
            }
            if (rest % 4) step();
            if (rest % 4 || !head) b.renderKernel(g, b, local, rest % 4);
        }
        // Frames of the current step already rendered, kept for the next span.
        b.stepPhase = (b.stepPhase + frames) & 3u;
        if constexpr (kSettling) moving |= Settle<kPitch, kFx, kAmp>(x, b);
    }
    if constexpr (kSettling)
    {
        g.processB = moving;
        g.Rebind(false);
    }
}
} // namespace Sampler
