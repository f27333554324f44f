#include "engine/effects/chorus.h"

#include "strova/core/binder.h"
#include "zove/stream.h"

#include <algorithm>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::Vec::F4;

struct Chorus::Private
{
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

namespace
{
Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }

Strova::Reference<Zove::Param::Properties, false> Choice(const wchar_t* name, std::initializer_list<const wchar_t*> items)
{
    Strova::Array<Zove::Param::WText> labels;
    for (const wchar_t* item : items)
        labels.Push(Zove::Param::WText(Strova::MakeView(item)));
    return new (Heap()) Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(name)), std::move(labels), 0, 3);
}

Strova::Reference<Zove::Param::Properties, false> Percent(const wchar_t* name)
{
    return new (Heap())
        Zove::Param::Properties(Zove::Param::WText(Strova::MakeView(name)), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsPercent, 3);
}
} // namespace

Chorus::Chorus(Zove::Core::Network& network) : FxBase(network, kClass), kernel(Private::kKernels[8])
{
    Zove::Core::Access& access = GetOwnAccess();
    Zove::Param::Component& parameters = AquireParameters();
    Strova::Reference<Zove::Param::Allocation, false> storage = new (Heap()) Zove::Param::Allocation(0);
    // Shown as "Quad", keyed as "Mode": stored presets and automation address it so.
    storage->AddParam(access, 0xFF, Strova::Key("Mode"), Choice(L"Quad", {L"x2", L"x4"}));
    storage->AddParam(access, 0xFF, Strova::Key("Shape"), Choice(L"Shape", {L"Tri", L"Sin", L"Sat"}));
    storage->AddParam(access, 0xFF, Strova::Key("Rate"), Percent(L"Rate"));
    storage->AddParam(access, 0xFF, Strova::Key("Depth"), Percent(L"Depth"));
    storage->AddParam(access, 0xFF, Strova::Key("Mix"), Percent(L"Mix"));
    parameters.Populate(access, *storage);
    SetProcessCallback(&Private::OnProcess);
}

Chorus::~Chorus() = default;

F4 Chorus::Targets(float rate, float depth, float mix, float samplesPerMs)
{
    using Strova::Vec::Exp2Cubic;
    const float r = 8.0f * rate;
    const float hz = 440.0f * Exp2Cubic(r - 12.75f);
    // Faster oscillation sweeps a shorter range.
    const float scale = std::clamp(1.0f / Exp2Cubic(r - 3.0f), 0.0625f, 2.0f);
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
    engine.SetSampleRate(rate);
    // The depth in samples follows the new rate; the glide's current values stay.
    Private::SetTargets(*this, AquireParameters().GetStorage().values.GetData());
}

void Chorus::Private::OnProcess(iComponent::ProcessInfo& info)
{
    Chorus& chorus = static_cast<Chorus&>(*static_cast<Zove::Module*>(info.module));
    const auto& view = static_cast<const Zove::Param::Component::View&>(*info.processor);
    if (view.storage->TakeChanged())
    {
        SetTargets(chorus, view.values);
        const u32 shape = view.values[kShape].AsUnsigned() & 3;
        chorus.kernel = kKernels[8 + shape + (view.values[kQuad].AsUnsigned() ? 4 : 0)];
    }
    chorus.kernel(info.frames, info);
}
} // namespace Tessaline::Engine
