/*
 * Wraps a GateCore as an effect module: the constructor adds five parameters and installs the
 * audio callback, which passes changed values to the core and then has it process the block. The
 * callback reads the parameters by index, so their order in the constructor must match the
 * argument order of SetParameters. A new rate goes to the core first and then marks the parameters
 * changed, because the hold length in frames is worked out in SetParameters alone.
 */
#include "engine/effects/gate.h"

#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"

namespace Tessaline::Engine
{
struct Gate::Private
{
    static void OnProcess(iComponent::ProcessInfo& info)
    {
        Gate& self = static_cast<Gate&>(*info.module);
        const Zove::Param::Component::View& view = Effects::GetView(info);
        if (view.storage->TakeChanged())
            self.gate.SetParameters(view.Get(0).AsFloat(), view.Get(1).AsFloat(), view.Get(2).AsFloat(),
                                    view.Get(3).AsFloat(), view.Get(4).AsFloat());
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        self.gate.Process(info.frames, in.left, in.right, out.left, out.right);
    }

    // The shortest time is given in tenths of a millisecond so that it can be an integer template
    // argument: 25 means 2.5 ms and 150 means 15 ms.
    template <int kBase10, int kTop> static void DisplayTime(DSP::Integral32 value, WText& text)
    {
        GateCore::DisplayTime(value.AsFloat(), kBase10 * 0.1f, static_cast<float>(kTop), text);
    }
    template <int kBase10, int kTop> static DSP::Integral32 StringToTime(const WText& text)
    {
        return DSP::Integral32(GateCore::StringToTime(text, kBase10 * 0.1f, static_cast<float>(kTop)));
    }
    template <int kBase10, int kTop> static Zove::Param::Converter& Times()
    {
        static Zove::Param::Converter& pair =
            Effects::MakeConverter(&DisplayTime<kBase10, kTop>, &StringToTime<kBase10, kTop>);
        return pair;
    }
};

Gate::Gate(Zove::Core::Network& network) : FxBase(network, kClass)
{
    using namespace Effects;
    static Zove::Param::Converter& threshold =
        MakeConverter(&GateCore::ThresholdToString, &GateCore::StringToThreshold);
    // Defaults are positions from 0 to 1, not units: the threshold's 0.6127 is about -6 dB, and an
    // attack of 0.25 is 247.5 * 0.0625 + 2.5, about 18 ms.
    AddParameters(*this, {
                             {Strova::Key("Threshld"), Real(L"Thrshld", 0.6127017f, threshold)},
                             {Strova::Key("Attack"), Real(L"Attack", 0.25f, Private::Times<25, 250>())},
                             {Strova::Key("Hold"), Real(L"Hold", 0.25f, Private::Times<25, 500>())},
                             {Strova::Key("Rel"), Real(L"Release", 0.25f, Private::Times<150, 1000>())},
                             {Strova::Key("Mix"), Real(L"Mix", 1.0f, Zove::kAsPercent)},
                         });
    SetProcessCallback(&Private::OnProcess);
}

Gate::~Gate() = default;

void Gate::OnSetSampleRate(float rate)
{
    if (!Effects::UsableRate(rate)) return;
    gate.SetSampleRate(rate);
    AquireParameters().GetStorage().UpdateMT();
}
} // namespace Tessaline::Engine
