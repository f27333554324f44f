#include "strova/system/base/atomic.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/lanes.h"
#include "sampler_v3/mod_sources.h"
#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"
#include "zove/matrix.h"
#include "zove/voice_fx.h"

#include <algorithm>
#include <emmintrin.h>

// The group render: per span, every block of a group in control steps of 4 frames (pitch,
// glide, levels, effect parameters, controllers, loop, modulation sources, matrix), each step
// followed by the block's render of those frames; without anything to step, 32-frame chunks.
// The steps fall every 4 frames of the block's stream, however events and hosts cut it.
// Audio thread only: nothing here allocates, locks or waits.
namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;
using Block = VoiceBlockImpl;
using Lanes::Broadcast;
using Lanes::Moving;

constexpr float kGlideThreshold = 0.0001f;
// 64 octaves: far past hearing, and the increment stays finite for any sample rate and after
// the flip loop's doubling of an overshoot.
constexpr float kMaxOctaves = 64.0f;

inline F4 LoadLanes(const Strova::s32* mask)
{
    return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// A group's real-time processor, or null while it has none.
template <class T> const T* RealTime(const Strova::Reference<Strova::Object>& r)
{
    return r.IsNull() ? nullptr : static_cast<const T*>(r.Get());
}

struct Context
{
    GroupImpl& group;
    ComponentImpl& component;
    const Zove::Matrix::Processor* matrix;
    const Zove::VoiceFX::Processor* voiceFx;
    const TableProcessor* tables;
};

void StepPitch(const Context& x, Block& b)
{
    const ComponentImpl::Smoother& pitch = x.component.smoothers[1];
    b.groupPitch = b.groupPitch + (b.groupPitchTarget - b.groupPitch) * pitch.glideCoef;
    b.notePitch = b.notePitch + (b.notePitchTarget - b.notePitch) * x.group.glideCoefV4;
    b.totalPitch = Broadcast(b.groupPitch, 0) + b.notePitch + b.Dest(Block::kSlotPitch);
    // The bound first: a pitch that is not a number passes the minimum and gets the lowest ratio.
    const F4 ratio = Strova::Vec::Exp2(Strova::Vec::Min(F4(kMaxOctaves), b.totalPitch * F4(0.0833333358f)));

    // Each lane keeps its direction: the sign of its increment, a negative zero counting as
    // backwards.
    const __m128 previous =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(b.increment)), _mm_cvtpd_ps(_mm_load_pd(b.increment + 2)));
    const F4 sign = _mm_or_ps(_mm_and_ps(previous, _mm_set1_ps(-0.0f)), _mm_set1_ps(1.0f));
    const F4 increment = ((b.laneSampleRate * sign) * F4(b.rateScale)) * ratio;
    _mm_store_pd(b.increment, _mm_cvtps_pd(increment.v));
    _mm_store_pd(b.increment + 2, _mm_cvtps_pd(_mm_movehl_ps(increment.v, increment.v)));

    VoiceBlockX& engine = *b.engineBlock;
    engine.update(engine, ratio, reinterpret_cast<const float*>(&b.groupPitch) + 1);
}

void StepLevels(const Context& x, Block& b)
{
    b.groupAmp = b.groupAmp + (b.groupAmpTarget - b.groupAmp) * x.component.smoothers[0].glideCoef;
    const F4 p = Strova::Vec::Min(
        Strova::Vec::Max(Broadcast(b.groupAmp, 1) + b.lanePan + b.Dest(Block::kSlotPan), F4(-1.0f)),
        F4(1.0f));
    const F4 a = Broadcast(b.groupAmp, 0) * b.laneGain * b.Dest(Block::kSlotAmp);
    const F4 g = a * F4(0.333333343f);
    const F4 u = F4(1.0f) - p, v = F4(1.0f) + p;
    b.panGainLeft = (u * g) * (F4(4.0f) - u);
    b.panGainRight = (g * v) * (F4(4.0f) - v);
}

void StepVoiceFx(const Context& x, Block& b)
{
    const F4 coefficient = x.component.smoothers[0].glideCoef;
    for (int half = 0; half < 8; half += 4)
    {
        const F4 target = F4::Load(b.fxParamsTarget + half), value = F4::Load(b.fxParams + half);
        (value + (target - value) * coefficient).Store(b.fxParams + half);
    }
    if (!x.voiceFx) return;
    auto* entry = static_cast<Zove::VoiceFX::Processor::Entry*>(b.voiceFxEntry);
    for (u32 i = 0; i < x.voiceFx->activeEntryCount && entry; ++i, entry = entry->GetNext())
        entry->callbacks.Update(entry->GetState(), b.totalPitch.v, b.fxParams + entry->paramIndex,
                                &b.Dest(Block::kSlotFX + entry->paramIndex).v);
}

void StepControllers(const Context& x, Block& b)
{
    const F4 coefficient = x.component.smoothers[0].glideCoef;
    const float* global = x.component.globalControllers;
    b.controllersTarget = F4(global[0], global[1], global[2], global[3]);
    b.controllers = b.controllers + (b.controllersTarget - b.controllers) * coefficient;
    b.Source(Block::kSlotPB) = Broadcast(b.controllers, 0);
    b.Source(Block::kSlotCC1) = Broadcast(b.controllers, 1);
    b.Source(Block::kSlotAT) = Broadcast(b.controllers, 2);

    // Pad values are parameters other threads write; each is one aligned word.
    const DSP::Integral32* pad = x.group.xyPage.values;
    auto read = [pad](u32 i)
    { return DSP::Integral32(Strova::System::AtomicLoad(pad[i].bits, Strova::System::kRelaxed)).AsFloat(); };
    b.xyPadTarget = F4(read(0), read(1), read(2), 0.0f);
    b.xyPad = b.xyPad + (b.xyPadTarget - b.xyPad) * coefficient;
    for (u32 i = 0; i < 3; ++i)
        b.Source(Block::kSlotXYZ + i) = Broadcast(b.xyPad, static_cast<int>(i));
}

void StepLoop(Block& b)
{
    using Strova::Vec::Max, Strova::Vec::Min, Strova::Vec::Select;
    const F4 loopOn = LoadLanes(b.loopOn);
    const F4 modulated = Max(b.Dest(Block::kSlotLoop) * b.loopLengthBase, F4(1.0f));
    // A longer loop stops at the trim's end: past it the voice would only hold the end frame.
    const F4 room = Max((b.endPos - b.loopStart) + F4(1.0f), F4(1.0f));
    b.loopLength = Select(loopOn, modulated, Min(modulated, room));
    b.loopEnd = Select(loopOn, b.loopEnd, (b.loopLength - F4(1.0f)) + b.loopStart);
}

void StepModEnvelopes(const Context& x, Block& b)
{
    for (u32 j = 0; j < x.group.activeModEnvs; ++j)
        b.Source(Block::kSlotModEnv + j) = StepEnvelope(b.modEnvParams[j], b.modEnv[j]);
}

void StepLfos(const Context& x, Block& b)
{
    for (u32 j = 0; j < x.group.activeLfos; ++j)
    {
        const GroupImpl::LfoState& shape = x.group.lfos[j];
        Block::LfoLanes& lfo = b.lfo[j];
        lfo.lfoPhase = AdvanceLfoPhase(lfo.lfoIncrement, lfo.lfoPhase);
        b.Source(Block::kSlotLfo + j) =
            LfoWave(lfo.lfoPhase, shape.lfoShapeWidth, shape.lfoTriangleLevel, shape.lfoShapedLevel) *
            b.Dest(Block::kSlotLfoAmp + j);
    }
}

void StepTables(const Context& x, Block& b)
{
    if (!x.tables) return;
    const F4 coefficient = x.component.smoothers[2].glideCoef;
    for (u32 j = 0; j < x.group.activeTables; ++j)
    {
        const TableProcessor::State& t = x.tables->tables[j];
        Block::TableLanes& table = b.table[j];
        table.tablePhase =
            AdvanceTablePosition(table.tableRate, x.component.tempoV4, t.step, table.tablePhase, t.length);
        table.tableTarget = LookupTable(t.points, table.tablePhase);
        table.tableValue = table.tableValue + (table.tableTarget - table.tableValue) * coefficient;
        b.Source(Block::kSlotTable + j) = table.tableValue;
    }
}

inline void ApplyMatrix(const Context& x, Block& b)
{
    if (x.matrix) x.matrix->Apply_(b.matrixValues);
}

// The flags of the values still moving towards their targets (bit 0 pitch, 1 effect
// parameters, 2 levels), all four lanes tested.
template <bool kPitch, bool kFx, bool kAmp> u8 Converge(const Context& x, const Block& b)
{
    u8 moving = 0;
    const F4 general = x.component.smoothers[0].settleThreshold;
    if constexpr (kPitch)
        if (Moving(b.groupPitchTarget, b.groupPitch, x.component.smoothers[1].settleThreshold) ||
            Moving(b.notePitchTarget, b.notePitch, F4(kGlideThreshold)))
            moving |= 0x01;
    if constexpr (kFx)
        if (Moving(F4::Load(b.fxParamsTarget), F4::Load(b.fxParams), general) ||
            Moving(F4::Load(b.fxParamsTarget + 4), F4::Load(b.fxParams + 4), general))
            moving |= 0x02;
    if constexpr (kAmp)
        if (Moving(b.groupAmpTarget, b.groupAmp, general)) moving |= 0x04;
    return moving;
}
} // namespace

template <bool... kFlags> void OnProcessRtBinder<kFlags...>::Call(GroupImpl& g, const Slice& slice)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool kBit[] = {kFlags...};
    constexpr bool kPitch = kBit[0], kFx = kBit[1], kAmp = kBit[2], kLoop = kBit[3], kControllers = kBit[4];
    constexpr bool kModEnvs = kBit[5], kLfos = kBit[6], kTables = kBit[7];
    constexpr bool kSettling = kPitch || kFx || kAmp;
    constexpr bool kMatrix = kControllers || kModEnvs || kLfos || kTables;
    constexpr bool kStepped = kSettling || kLoop || kMatrix;

    auto& c = static_cast<ComponentImpl&>(g.component);
    const Context x{g, c, RealTime<Zove::Matrix::Processor>(g.currentMatrix),
                    RealTime<Zove::VoiceFX::Processor>(g.currentVoiceFx),
                    RealTime<TableProcessor>(g.currentTables)};
    u8 moving = 0;
    for (auto* item = g.activeBlocks.GetFirst(); item;)
    {
        Block& a = static_cast<Block&>(*item);
        item = item->GetNext();
        // The next block joins when it renders the same pairable variant: the two go through
        // every step together, each exactly as it would alone.
        Block* b = nullptr;
        if (a.pairKernel && item && static_cast<Block&>(*item).pairKernel == a.pairKernel &&
            static_cast<Block&>(*item).stepPhase == a.stepPhase)
        {
            b = static_cast<Block*>(item);
            item = item->GetNext();
        }
        const auto each = [&](auto&& f)
        {
            f(a);
            if (b) f(*b);
        };
        Slice la = slice, lb = slice;
        const auto render = [&](u32 frames)
        {
            la.frames = lb.frames = frames;
            if (b)
                a.pairKernel(g, a, la, *b, lb);
            else
                a.renderKernel(g, a, la);
        };
        if constexpr (!kStepped)
        {
            for (u32 n = slice.frames / 32; n > 0; --n)
                render(32);
            render(slice.frames % 32);
        }
        else
        {
            // The targets are refreshed before anything else, so that a span too short for a
            // control step still leaves an edit pending rather than settled against old copies.
            each([&](Block& v)
                 {
                     if constexpr (kPitch) v.groupPitchTarget = g.pitchValues;
                     if constexpr (kAmp) v.groupAmpTarget = g.ampValues;
                     if constexpr (kFx)
                         for (u32 i = 0; i < 8; ++i)
                             v.fxParamsTarget[i] = g.fxValues[i];
                 });

            const auto step = [&]
            {
                each([&](Block& v)
                     {
                         if constexpr (kPitch) StepPitch(x, v);
                         if constexpr (kAmp) StepLevels(x, v);
                         if constexpr (kFx) StepVoiceFx(x, v);
                         if constexpr (kControllers) StepControllers(x, v);
                         if constexpr (kLoop) StepLoop(v);
                         if constexpr (kModEnvs) StepModEnvelopes(x, v);
                         if constexpr (kLfos) StepLfos(x, v);
                         if constexpr (kTables) StepTables(x, v);
                         if constexpr (kMatrix) ApplyMatrix(x, v);
                     });
            };
            // The frames left of a step that an earlier span began ride on it: a host's calls
            // of one to three frames still glide, smooth and modulate.
            const u32 head = std::min((4u - a.stepPhase) & 3u, slice.frames);
            if (head) render(head);
            const u32 rest = slice.frames - head;
            for (u32 n = rest / 4; n > 0; --n)
            {
                step();
                render(4);
            }
            if (rest % 4) step();
            if (rest % 4 || !head) render(rest % 4);
        }
        // Frames of the current step already rendered, kept for the next span.
        each([&](Block& v) { v.stepPhase = (v.stepPhase + slice.frames) & 3u; });
        if constexpr (kSettling) each([&](Block& v) { moving |= Converge<kPitch, kFx, kAmp>(x, v); });
    }
    if constexpr (kSettling)
    {
        g.pitchFlags = moving;
        g.BindKernels();
    }
}

const Kernels::ProcessFn* GetGroupRenderKernels()
{
    return Strova::Detail::TBinder<OnProcessRtBinder, 8>::kFunctions.data();
}
} // namespace SamplerV3
