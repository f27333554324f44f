/*
 * Maps the chorus's normalised parameters to engine units and runs each block through one of
 * sixteen kernels compiled for a shape, a voice count and a glide on or off. When the parameters
 * have changed, the process routine sets new glide targets and picks a gliding kernel; that kernel
 * replaces itself with its plain twin once the engine reports that it has settled. A new sample
 * rate marks the parameters as changed, which sends the next block down the same path.
 */
#include "engine/effects/chorus.h"

#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "strova/core/binder.h"
#include "zove/stream.h"

#include <algorithm>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::Vec::F4;

struct Chorus::Private
{
    // The table index carries the flags as bits. Sin with x4 while gliding is 8 + 1 + 4 = 13, so
    // b0, b2 and b3 are set; once settled it becomes 5, the same kernel without b3.
    template <bool b0, bool b1, bool b2, bool b3> struct ProcessSamplesBinder
    {
        // b0 + 2 b1: the shape; b2: four voices; b3: the glide runs.
        static void Call(u32 frames, iComponent::ProcessInfo& info)
        {
            Chorus& chorus = static_cast<Chorus&>(*static_cast<Zove::Module*>(info.module));
            const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
            auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
            constexpr int kShape = (b0 ? 1 : 0) + (b1 ? 2 : 0);
            const bool settled = chorus.engine.Process<kShape, b2, b3>(in.left, in.right, out.left, out.right, frames);
            if (b3 && settled) chorus.kernel = kKernels[kShape + (b2 ? 4 : 0)];
        }
    };
    static constexpr auto kKernels = Strova::Detail::TBinder<ProcessSamplesBinder, 4>::kFunctions;

    static void OnProcess(iComponent::ProcessInfo& info);
    static void SetTargets(Chorus& chorus, const DSP::Integral32* values);
};

// Kernel 8 is triangle, two voices, gliding, which agrees with the defaults below. The entries
// must stay in the order of the Param enum, as the values are read by those indices.
Chorus::Chorus(Zove::Core::Network& network) : FxBase(network, kClass), kernel(Private::kKernels[8])
{
    // "Quad" is keyed as "Mode": stored presets and automation address it so.
    Effects::AddParameters(*this, {{"Mode", Effects::Enumeration(L"Quad", {L"x2", L"x4"}, 0)},
                                   {"Shape", Effects::Enumeration(L"Shape", {L"Tri", L"Sin", L"Sat"}, 0)},
                                   {"Rate", Effects::Real(L"Rate", 0.5f, Zove::kAsPercent)},
                                   {"Depth", Effects::Real(L"Depth", 0.5f, Zove::kAsPercent)},
                                   {"Mix", Effects::Real(L"Mix", 0.5f, Zove::kAsPercent)}});
    SetProcessCallback(&Private::OnProcess);
}

Chorus::~Chorus() = default;

F4 Chorus::Targets(float rate, float depth, float mix, float samplesPerMs)
{
    using Strova::Vec::Exp2Cubic;
    const float r = 8.0f * rate;
    // Rate spans eight octaves, from about 0.064 Hz at 0 to about 16.4 Hz at 1; 0.5 gives about
    // 1.02 Hz.
    const float hz = 440.0f * Exp2Cubic(r - 12.75f);
    // Faster oscillation sweeps a shorter range.
    const float scale = std::clamp(1.0f / Exp2Cubic(r - 3.0f), 0.0625f, 2.0f);
    // Depth is cubed for fine control at the low end. With rate and depth at 0.5 the scale is 0.5,
    // so the sweep is 0.125 * 100 ms * 0.5 = 6.25 ms, about 276 samples at 44.1 kHz.
    const float samples = depth * depth * depth * 100.0f * samplesPerMs * scale;
    return F4(hz, std::min(samples, DSP::Chorus::kMaxDepth), mix, 0.0f);
}

void Chorus::Private::SetTargets(Chorus& chorus, const DSP::Integral32* values)
{
    chorus.engine.glide.target = Targets(values[kRate].AsFloat(), values[kDepth].AsFloat(), values[kMix].AsFloat(),
                                         chorus.engine.samplesPerMs);
}

void Chorus::OnSetSampleRate(float rate)
{
    if (!Effects::UsableRate(rate)) return;
    // Must come before SetTargets, which reads the engine's samplesPerMs.
    engine.SetSampleRate(rate);
    // The depth in samples follows the new rate; the glide's current values stay. A settled
    // chorus runs the kernel without glide, so the next block maps again and glides there.
    Zove::Param::Allocation& storage = AquireParameters().GetStorage();
    Private::SetTargets(*this, storage.values.GetData());
    storage.UpdateMT();
}

void Chorus::Private::OnProcess(iComponent::ProcessInfo& info)
{
    Chorus& chorus = static_cast<Chorus&>(*static_cast<Zove::Module*>(info.module));
    const Zove::Param::Component::View& view = Effects::GetView(info);
    if (view.storage->TakeChanged())
    {
        SetTargets(chorus, view.values);
        // The mask bounds the shape to 0 to 3, so the index below stays under 16 whatever value is
        // stored.
        const u32 shape = view.values[kShape].AsUnsigned() & 3;
        // Adding 8 selects a gliding kernel, without which the new targets would not be
        // approached.
        chorus.kernel = kKernels[8 + shape + (view.values[kQuad].AsUnsigned() ? 4 : 0)];
    }
    chorus.kernel(info.frames, info);
}
} // namespace Tessaline::Engine
