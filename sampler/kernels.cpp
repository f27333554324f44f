/*
 * Supplies the function tables a group's real-time work is picked from, and turns its parameter
 * pages into the working values those kernels read. Trigger, release, render and block variants
 * sit in tables of 256, indexed by flag bits; a process-wide pointer selects an installed set or,
 * when null, the core's own. Parameter kernels form a separate table of 128, indexed by the mask
 * of changed sections. They write targets and raise processB bits; the group render then smooths
 * towards the targets and drops the bits that have settled.
 */
#include "sampler/kernels.h"

#include "sampler/component.h"
#include "sampler/engine.h"
#include "strova/core/binder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <atomic>
#include <utility>

namespace Sampler
{
namespace
{
using F4 = Strova::Vec::F4;

void NullTrigger(GroupImpl&, Zove::VoiceManagerBase::VoiceRef&, const SampleRef&, const Trigger&) {}
void NullRelease(GroupImpl&, VoiceBlock&) {}
void NullRender(GroupImpl&, const BufferInfo&, u32) {}
void NullBlock(GroupImpl&, VoiceBlock&, BufferInfo&, u32) {}

// Entry i takes its flags from the bits of i: render entry 5 has flags 0 and 2, so it steps pitch
// and levels only.
Kernels MakeOwn()
{
    using Strova::Detail::TBinder;
    Kernels k{};
    for (u32 i = 0; i < 256; ++i)
    {
        k.trigger[i] = TBinder<OnTriggerRtBinder, 8>::kFunctions[i];
        k.release[i] = TBinder<OnReleaseRtBinder, 8>::kFunctions[i];
        k.render[i] = TBinder<OnProcessRtBinder, 8>::kFunctions[i];
        k.block[i] = TBinder<OnProcessVoiceBlockRtBinder, 8>::kFunctions[i];
    }
    return k;
}

Kernels MakeNull()
{
    Kernels k{};
    for (u32 i = 0; i < 256; ++i)
    {
        k.trigger[i] = &NullTrigger;
        k.release[i] = &NullRelease;
        k.render[i] = &NullRender;
        k.block[i] = &NullBlock;
    }
    return k;
}

std::atomic<const Kernels*> g_installed{nullptr};

// 2^x as a cubic: n the nearest integer (ties to even), f = x - n in [-0.5, 0.5]; returns
// 2^n and the polynomial apart, as the callers scale them in this order.
struct Pow2
{
    float exponent;
    float poly;
};
inline Pow2 FastPow2Cubic(float x)
{
    const float n = std::nearbyint(x);
    const float f = x - n;
    const float p = ((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f;
    // n + 127 goes into the exponent bits unclamped, so x has to round to -126..127. For x = 3.5,
    // n is 4 and f is -0.5: 16 times about 0.707, or 11.31.
    return {std::bit_cast<float>(static_cast<u32>(static_cast<Strova::s32>(n) + 127) << 23), p};
}

// 2^x as a quintic, four lanes at once.
inline F4 FastPow2Quintic(F4 x)
{
    float out[4];
    // Just above -127, so that v - 0.5 rounds to -127 and the exponent field is 0; -127 itself
    // would tie to -128 and make the field negative. At the upper bound, 129, the field is 255,
    // which is infinity.
    const float lo = std::bit_cast<float>(0xC2FDFFFFu);
    for (u32 i = 0; i < 4; ++i)
    {
        const float v = std::min(std::max(x[i], lo), 129.0f);
        const float n = std::nearbyint(v - 0.5f);
        const float f = v - n;
        const float p = (((0.013534167f * f + 0.052011464f) * f + 0.24144275f) * f + 0.69300383f) * f + 1.0000026f;
        out[i] = std::bit_cast<float>(static_cast<u32>(static_cast<Strova::s32>(n) + 127) << 23) * p;
    }
    return F4(out[0], out[1], out[2], out[3]);
}

// The level law: about (2^(3.5 v) - 1) / 5.1681976, exactly 0 at 0.
inline float Level(float v)
{
    constexpr float kScale = std::bit_cast<float>(0x3E462285u);
    const Pow2 p = FastPow2Cubic(3.5f * v);
    return (p.exponent * kScale) * p.poly + (-kScale);
}

// Attack, hold, decay and release of one envelope page, by the class's envelope kind and the
// sustain switch.
void ReadEnvelope(const Group::PageView& page, bool extended, bool sustain, GroupImpl::EnvelopeValues& out)
{
    const auto v = [&page](u32 i) { return page.values[i].AsFloat(); };
    if (extended)
    {
        out.times = F4(v(0), v(1), v(2), v(4));
        out.sustain = sustain ? v(3) : 0.0f;
        out.velocity = v(5);
        return;
    }
    // On the short page slot 2 changes meaning: release when sustained, with hold and decay 0, and
    // otherwise decay, with a fixed release time.
    if (sustain)
    {
        out.times = F4(v(0), 0.0f, 0.0f, v(2));
        out.sustain = 1.0f;
    }
    else
    {
        out.times = F4(v(0), v(1), v(2), GroupImpl::kDefaultReleaseTime);
        out.sustain = 0.0f;
    }
    out.velocity = v(3);
}

void ReadLfo(GroupImpl& g, u32 i)
{
    const ComponentImpl& c = g.component;
    GroupImpl::Lfo& lfo = g.lfos[i];
    const Group::PageView& page = g.lfoPages[i];
    const float s = 2.0f * page.values[0].AsFloat();
    lfo.shapeMix = F4(std::min(s, 1.0f));
    constexpr float kDecibelsToPow2 = 0.11513064f * 1.4426950f;
    // Only the control's upper half adds gain: at 0.5, e is 0 and the gain about 2; at 1, e is
    // about 6.64 (40 dB) and the gain about 101.
    const float e = std::max(s - 1.0f, 0.0f) * 40.0f * kDecibelsToPow2;
    lfo.shapeGain = FastPow2Quintic(F4(e)) + F4(1.0f);
    // Width times gain stays near 1, which keeps RenderWave's clipped parabola peaking near 1 at
    // any gain.
    lfo.clipWidth = Strova::Vec::RcpEstimate(lfo.shapeGain);

    // Octaves above 0.125 when free, a truncated row number when synced: 0.5 gives x = 3.5, a rate
    // of about 1.41 or row 3.
    const float x = 7.0f * page.values[2].AsFloat();
    float rate;
    if (g.flags.lfoSyncMode[i] == 0)
    {
        const Pow2 p = FastPow2Cubic(x);
        rate = (p.exponent * 0.125f) * p.poly;
    }
    else
    {
        // "Speed" and "Mult" index tables of 8 and 5 rows: kept inside them.
        const u32 k = x >= 0.0f ? std::min(static_cast<u32>(std::min(x, 7.0f)), 7u) : 0u;
        const u32 m = std::min<u32>(page.values[3].AsUnsigned(), 4u);
        const SyncDivision& division = c.timing.divisions[k];
        rate = division.multiplier * c.tempo * ComponentImpl::kLfoUnit[m][0];
        const float length = ComponentImpl::kLfoUnit[m][1] * division.ticks;
        // Before a PPQ (or below 16) a length under one tick would give an infinite step.
        if (length >= 1.0f)
        {
            lfo.lockPeriod = static_cast<u32>(length);
            lfo.lockStep = 1.0f / length;
        }
        else
        {
            lfo.lockPeriod = 0;
            lfo.lockStep = 0.0f;
        }
    }
    lfo.rate = F4(rate);
    lfo.phaseStep = lfo.rate * lfo.rcpControlRate;
}

// Mask bits: 1 pitch and engine, 2 levels, 4 effect values, 8 amp envelope, 32 modulation
// envelopes, 64 LFOs; 16 selects no code. The sustain, sync and envelope switches come from
// g.flags, which must be installed first.
template <u32 kSections> void ProcessParameters(GroupImpl& g)
{
    const Config& config = g.component.classRecord.config;
    if constexpr ((kSections & 1) != 0)
    {
        static_cast<Engine&>(g.component.GetModule()).OnSetCustomParameters(g, g.mainPage.values + 6);
        // Lane 3 has no page value here, so it is carried over.
        g.pitch = F4(g.mainPage.values[0].AsFloat(), g.enginePage.values[0].AsFloat(), g.enginePage.values[1].AsFloat(),
                     g.pitch[3]);
        g.reverse = g.mainPage.values[1].AsUnsigned() != 0 ? 1 : 0;
    }
    if constexpr ((kSections & 2) != 0)
    {
        const auto v = [&g](u32 i) { return g.mainPage.values[i].AsFloat(); };
        g.amplitude = F4(Level(v(2)), v(3), Level(v(4)), Level(v(5)));
    }
    if constexpr ((kSections & 4) != 0)
        for (u32 i = 0; i < 8 && i < g.fxPage.count; ++i)
            g.effectValues[i] = g.fxPage.values[i].AsFloat();
    // Section bits are remapped to the render's flag order, where effects are 0x02 and levels
    // 0x04: section 2 raises 0x04. OR keeps values that are still gliding from an earlier edit.
    constexpr u8 kRaised = ((kSections & 1) ? 0x01 : 0) | ((kSections & 2) ? 0x04 : 0) | ((kSections & 4) ? 0x02 : 0);
    if constexpr (kRaised != 0) g.processB |= kRaised;
    if constexpr ((kSections & 8) != 0)
    {
        ReadEnvelope(g.ampEnvPage, config.extendedEnvelopes != 0, g.flags.sustainOn != 0, g.ampEnvelope);
        g.releaseB = u8((g.releaseB & ~0x02) | (g.flags.ampEnvOn ? 0x02 : 0));
    }
    if constexpr ((kSections & 32) != 0)
        for (u32 i = 0; i < std::min<u32>(config.modEnvCount, 3); ++i)
            ReadEnvelope(g.modEnvPages[i], config.extendedEnvelopes != 0, g.flags.modEnvSustain[i] != 0, g.modEnvs[i].values);
    if constexpr ((kSections & 64) != 0)
        for (u32 i = 0; i < std::min<u32>(config.lfoCount, 3); ++i)
            ReadLfo(g, i);
}

template <u32... kIndex> constexpr std::array<ParameterKernel, sizeof...(kIndex)> MakeTable(std::integer_sequence<u32, kIndex...>)
{
    return {&ProcessParameters<kIndex>...};
}
} // namespace

const Kernels& NullKernels()
{
    static const Kernels kNull = MakeNull();
    return kNull;
}

const Kernels& OwnKernels()
{
    static const Kernels kOwn = MakeOwn();
    return kOwn;
}

const Kernels& GetKernels()
{
    const Kernels* k = g_installed.load(std::memory_order_acquire);
    return k ? *k : OwnKernels();
}

// Takes no ownership: the tables must outlive every reader. Release pairs with the acquire in
// GetKernels, so a reader that sees the pointer also sees the filled tables.
void InstallKernels(const Kernels* kernels) { g_installed.store(kernels, std::memory_order_release); }

const std::array<ParameterKernel, 128> kParameterKernels = MakeTable(std::make_integer_sequence<u32, 128>());
} // namespace Sampler
