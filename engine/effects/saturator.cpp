/*
 * Turns two normalised parameters into per-band gains, then splits, clips and blends each stereo
 * frame. Split derives the filter coefficients from the sample rate, while Map runs inside the
 * process routine when the parameter storage reports a change. The filter memory carries over from
 * block to block.
 */
#include "engine/effects/saturator.h"

#include "dsp/stereo_lanes.h"
#include "dsp/svf.h"
#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "zove/stream.h"

namespace Tessaline::Engine
{
using Strova::u32;
using namespace Strova::Vec;

struct Saturator::Private
{
    static void OnProcess(iComponent::ProcessInfo& info);
};

Saturator::Saturator(Zove::Core::Network& network) : FxBase(network, kClass)
{
    Zove::Param::Allocation& storage =
        Effects::AddParameters(*this, {{"Drive", Effects::Real(L"Drive", 1.0f, Zove::kAsPercent)},
                                       {"Lo-Hi", Effects::Real(L"Lo-Hi", 0.75f, Zove::kAsPercent)}});
    // The indices follow the order of the list above; reordering it would swap the two controls.
    driveSlot = &storage.values[0];
    lohiSlot = &storage.values[1];
    Split();
    SetProcessCallback(&Private::OnProcess);
}

Saturator::~Saturator() = default;

void Saturator::Split()
{
    splitW = DSP::TanApprox(splitFrequency * piOverRate);
    splitRcp = Rcp(splitW + F4(1.0f));
    splitWm1 = splitW - F4(1.0f);
}

void Saturator::OnSetSampleRate(float rate)
{
    if (!Effects::UsableRate(rate)) return;
    sampleRate = rate;
    AquireParameters().GetStorage().UpdateMT();
    piOverRate = F4(DSP::kFilterPi / rate);
    Split();
}

void Saturator::Map(float d, float h)
{
    const float s = (2.0f - d) * d;
    const F4 r(s, s, s * h, s * h);
    // The factors turn decibels into a power of two: r = 1 gives 60 dB, a gain of about 1000, and
    // r = 0 gives 1.
    bandGains = Exp2(F4(60.0f * 1.44269504f * 0.11513064f) * r);
    const F4 u = F4(1.0f) - r, u3 = u * u * u;
    compensation = F4(1.0f - 0.0499899983f) * u3 * (u3 - F4(0.65f)) + F4(0.0499899983f);
    wet = F4(std::min(0.25f * s, 1.0f));
    dry = F4(1.0f) - wet;
}

void Saturator::Private::OnProcess(iComponent::ProcessInfo& info)
{
    Saturator& fx = static_cast<Saturator&>(*static_cast<Zove::Module*>(info.module));
    const Zove::Param::Component::View& view = Effects::GetView(info);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    if (view.storage->TakeChanged()) fx.Map(fx.driveSlot->AsFloat(), fx.lohiSlot->AsFloat());
    F4 z = fx.splitMemory;
    for (u32 i = 0; i < info.frames; ++i)
    {
        const F4 x = DSP::Lanes::LoadStereo(in.left[i], in.right[i]);
        const F4 k = (x - fx.splitWm1 * z) * fx.splitRcp;
        // The bands sum back to x, as (W + 1) * k + (W - 1) * z = x.
        const F4 low = fx.splitW * (k + z), high = k - z;
        z = k;
        F4 v = Clamp(F4(_mm_movelh_ps(low.v, high.v)) * fx.bandGains, F4(-8.0f), F4(8.0f));
        // At the clamp limit the parabola gives 8 * (1 - 0.5) = 4 with zero slope; a wider clamp
        // would let it fold back.
        v = v * (F4(1.0f) - Abs(v) * F4(1.0f / 16.0f)) * fx.compensation;
        const F4 sat = v + F4(_mm_movehl_ps(v.v, v.v));
        const F4 y = sat * fx.wet + x * fx.dry;
        DSP::Lanes::StoreStereo(y, out.left[i], out.right[i]);
    }
    // A NaN or infinity kept here would carry into the next block through the recursion.
    fx.splitMemory = Effects::Finite({z}) ? z : F4(0.0f);
}
} // namespace Tessaline::Engine
