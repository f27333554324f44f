#include "engine/effects/lofi.h"

#include "dsp/oscillator.h"
#include "zove/stream.h"

#include <utility>

namespace Tessaline::Engine
{
using Strova::u32;
using namespace Strova::Vec;

struct Lofi::Private
{
    static void OnProcess(iComponent::ProcessInfo& info);
    static void Frame(Lofi& fx, const Zove::StereoStream& in, Zove::StereoStream& out, u32 i);
};

namespace
{
Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }

template <int i> F4 Lane(F4 x) { return _mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(i, i, i, i)); }
} // namespace

Lofi::Lofi(Zove::Core::Network& network) : FxBase(network, kClass), glide(F4(1e-4f), F4(50.0f))
{
    Zove::Core::Access& access = GetOwnAccess();
    Zove::Param::Component& parameters = AquireParameters();
    Strova::Reference<Zove::Param::Allocation, false> storage = new (Heap()) Zove::Param::Allocation(0);
    const std::pair<Strova::Key, const wchar_t*> names[] = {{"SR", L"SR"}, {"Bits", L"Bits"}, {"Mix", L"Mix"}};
    for (const auto& [key, name] : names)
        storage->AddParam(access, 0xFF, key,
                          new (Heap()) Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(name)), 0.0f, 1.0f,
                                                               0.0f, 0.5f, Zove::kAsPercent, 3));
    parameters.Populate(access, *storage);
    SetProcessCallback(&Private::OnProcess);
}

Lofi::~Lofi() = default;

void Lofi::OnSetSampleRate(float rate)
{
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
    const F4 sr = Lane<0>(glide.current), bits = Lane<1>(glide.current), mix = Lane<2>(glide.current);
    holdRate = Min(F4(sampleRate), F4(440.0f) * Exp2((Range::st_lo + (Range::st_hi - Range::st_lo) * sr - F4(9.0f)) *
                                                     F4(1.0f / 12.0f)));
    hold.increment = holdRate * F4(rcpSampleRate);
    drive = Max(F4(2.6500001f) * sr - F4(0.742f), F4(1.0f));
    constexpr float lo = DSP::BitRate<F4>::Parameters::st_lo;
    quantiser.SetBits(F4(lo) + F4(1.0f - lo) * bits);
    dry = F4(1.0f) - mix;
    wet = mix * mix;
}

void Lofi::Private::Frame(Lofi& fx, const Zove::StereoStream& in, Zove::StereoStream& out, u32 i)
{
    const F4 x = _mm_unpacklo_ps(_mm_set_ss(in.left[i]), _mm_set_ss(in.right[i]));
    // A capture takes the input itself (no interpolation past it).
    const F4 s = DSP::SampleRate<F4>::Hold(fx.hold.Advance(), x, fx.held);
    const F4 y = fx.quantiser.Quantise(fx.drive * s) * fx.wet + x * fx.dry;
    out.left[i] = y[0];
    out.right[i] = _mm_cvtss_f32(_mm_shuffle_ps(y.v, y.v, _MM_SHUFFLE(1, 1, 1, 1)));
}

void Lofi::Private::OnProcess(iComponent::ProcessInfo& info)
{
    Lofi& fx = static_cast<Lofi&>(*static_cast<Zove::Module*>(info.module));
    const auto& view = static_cast<const Zove::Param::Component::View&>(*info.processor);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    if (view.storage->TakeChanged())
        fx.glide.target = F4(view.values[0].AsFloat(), view.values[1].AsFloat(), view.values[2].AsFloat(), 0.0f);
    u32 i = 0;
    if (fx.glide.IsMoving())
        for (; i + 4 <= info.frames; i += 4)
        {
            fx.glide.Step();
            fx.UpdateCoefficients();
            for (u32 k = i; k < i + 4; ++k)
                Frame(fx, in, out, k);
        }
    for (; i < info.frames; ++i)
        Frame(fx, in, out, i);
}
} // namespace Tessaline::Engine
