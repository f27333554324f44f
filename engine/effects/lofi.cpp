/*
 * Degrades stereo audio by holding samples at a lower rate, amplifying and quantising them, and
 * blending the result with the input. Changed parameters set just the target of a glide;
 * UpdateCoefficients derives the values the frame loop uses from where the glide stands now. It
 * therefore has to run after a glide step and after a rate change, or the loop goes on with old
 * coefficients.
 */
#include "engine/effects/lofi.h"

#include "dsp/stereo_lanes.h"
#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "zove/stream.h"

#include <algorithm>

namespace Tessaline::Engine
{
using Strova::u32;
using namespace Strova::Vec;

struct Lofi::Private
{
    static void OnProcess(iComponent::ProcessInfo& info);
    static void Frame(Lofi& fx, const Zove::StereoStream& in, Zove::StereoStream& out, u32 i);
};

using DSP::Lanes::Broadcast;

Lofi::Lofi(Zove::Core::Network& network) : FxBase(network, kClass), glide(F4(1e-4f), F4(50.0f))
{
    Effects::AddParameters(*this, {{"SR", Effects::Real(L"SR", 0.5f, Zove::kAsPercent)},
                                   {"Bits", Effects::Real(L"Bits", 0.5f, Zove::kAsPercent)},
                                   {"Mix", Effects::Real(L"Mix", 0.5f, Zove::kAsPercent)}});
    SetProcessCallback(&Private::OnProcess);
}

Lofi::~Lofi() = default;

void Lofi::OnSetSampleRate(float rate)
{
    if (!Effects::UsableRate(rate)) return;
    glide.SetSampleRate(rate);
    sampleRate = rate;
    rcpSampleRate = 1.0f / rate;
    // The hold increment belongs to the rate: without this it would keep the old rate's
    // until the next parameter change.
    UpdateCoefficients();
}

void Lofi::UpdateCoefficients()
{
    using Range = DSP::SampleRate<F4>::Parameters;
    const F4 sr = Broadcast<0>(glide.current), bits = Broadcast<1>(glide.current), mix = Broadcast<2>(glide.current);
    // The position moves evenly in semitones, with 9 standing for 440 Hz and 21 for 880 Hz. The
    // cap at the sample rate keeps the increment below at or near 1, one capture a frame.
    holdRate = Min(F4(sampleRate), F4(440.0f) * Exp2((Range::st_lo + (Range::st_hi - Range::st_lo) * sr - F4(9.0f)) *
                                                     F4(1.0f / 12.0f)));
    hold.increment = holdRate * F4(rcpSampleRate);
    // Extra level comes in only above an SR of about 0.66: 0.5 gives 0.583, raised to 1, and 1.0
    // gives about 1.9.
    drive = Max(F4(2.6500001f) * sr - F4(0.742f), F4(1.0f));
    constexpr float lo = DSP::BitRate<F4>::Parameters::st_lo;
    quantiser.SetBits(F4(lo) + F4(1.0f - lo) * bits);
    // Dry falls linearly while wet rises with the square: a mix of 0.5 gives 0.5 dry and 0.25 wet.
    dry = F4(1.0f) - mix;
    wet = mix * mix;
}

void Lofi::Private::Frame(Lofi& fx, const Zove::StereoStream& in, Zove::StereoStream& out, u32 i)
{
    // Advance moves the hold's phase, so this must run once for each frame, in order.
    const F4 x = DSP::Lanes::LoadStereo(in.left[i], in.right[i]);
    // A capture takes the input itself (no interpolation past it).
    const F4 s = DSP::SampleRate<F4>::Hold(fx.hold.Advance(), x, fx.held);
    const F4 y = fx.quantiser.Quantise(fx.drive * s) * fx.wet + x * fx.dry;
    DSP::Lanes::StoreStereo(y, out.left[i], out.right[i]);
}

void Lofi::Private::OnProcess(iComponent::ProcessInfo& info)
{
    Lofi& fx = static_cast<Lofi&>(*static_cast<Zove::Module*>(info.module));
    const Zove::Param::Component::View& view = Effects::GetView(info);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    // The lane order SR, Bits, Mix is the one UpdateCoefficients broadcasts from; the fourth lane
    // is unused.
    if (view.storage->TakeChanged())
        fx.glide.target = F4(view.values[0].AsFloat(), view.values[1].AsFloat(), view.values[2].AsFloat(), 0.0f);
    u32 i = 0;
    if (fx.glide.IsMoving())
    {
        // The step grid runs on across calls: a host's calls of one to three frames still glide.
        u32 at = fx.glidePhase;
        while (i < info.frames)
        {
            if (at == 0)
            {
                fx.glide.Step();
                fx.UpdateCoefficients();
            }
            // Runs to the next step or the block's end: at phase 3 with two frames left, one
            // frame, then a step, then the other.
            const u32 n = std::min(4u - at, info.frames - i);
            for (const u32 end = i + n; i < end; ++i)
                Frame(fx, in, out, i);
            at = (at + n) & 3u;
        }
        fx.glidePhase = at;
    }
    for (; i < info.frames; ++i)
        Frame(fx, in, out, i);
}
} // namespace Tessaline::Engine
