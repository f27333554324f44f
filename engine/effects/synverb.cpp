/*
 * Drives the synth reverb from four engine parameters. The process routine hands over changed
 * values before it renders, so a change is heard in the block that finds it.
 */
#include "engine/effects/synverb.h"

#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"

namespace Tessaline::Engine
{
SynVerb::SynVerb(Zove::Core::Network& network) : FxBase(network, kClass)
{
    using namespace Effects;
    AddParameters(*this, {
                             {Strova::Key("Size"), Real(L"Size", 0.25f, Zove::kAsPercent)},
                             {Strova::Key("Time"), Real(L"Time", 0.25f, Zove::kAsPercent)},
                             {Strova::Key("Tone"), Real(L"Tone", 0.25f, Zove::kAsPercent)},
                             {Strova::Key("Mix"), Real(L"Mix", 0.25f, Zove::kAsPercent)},
                         });
    SetProcessCallback(&OnProcess);
}

SynVerb::~SynVerb() = default;

void SynVerb::OnSetSampleRate(float rate)
{
    // A rate that fails the check is dropped, and the reverb keeps the setting it had.
    if (Effects::UsableRate(rate)) reverb.SetSampleRate(rate, 4.0f);
}

void SynVerb::OnProcess(iComponent::ProcessInfo& info)
{
    SynVerb& self = static_cast<SynVerb&>(*info.module);
    const Zove::Param::Component::View& view = Effects::GetView(info);
    // The numbers are places in the constructor's parameter list, from 0 for Size to 3 for Mix, so
    // a change of order there must be made here too.
    if (view.storage->TakeChanged())
        self.reverb.SetParameters(view.Get(0).AsFloat(), view.Get(1).AsFloat(), view.Get(2).AsFloat(),
                                  view.Get(3).AsFloat());
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    self.reverb.Process(info.frames, in.left, in.right, out.left, out.right);
}
} // namespace Tessaline::Engine
