/*
 * Runs the width arithmetic as an engine effect with two process routines, one for a gliding
 * amount and one for a settled one. A block hands changed parameters to the core, renders, and,
 * after the moving form, stores the routine for the next block in the process info. The state
 * lives in the core, so the routines can trade places between blocks.
 */
#include "engine/effects/stereo_width.h"

#include "engine/effects/effect_params.h"
#include "engine/effects/finite_state.h"
#include "engine/effects/stereo_width_core.h"
#include "engine/groups/class_registry.h"

namespace Tessaline::Engine
{
namespace
{
class StereoWidth : public FxBase
{
public:
    explicit StereoWidth(Zove::Core::Network& network) : FxBase(network, kStereoWidthClass)
    {
        using namespace Effects;
        AddParameters(*this, {
                                 {Strova::Key("Swap"), Boolean(L"Swap", false)},
                                 {Strova::Key("Width"), Real(L"Width", 1.0f, Zove::kAsPercent)},
                             });
        // The moving form comes first, and its result picks the routine for the second block.
        SetProcessCallback(&OnProcess<true>);
    }

    void OnSetSampleRate(float rate) override
    {
        if (Effects::UsableRate(rate)) width.SetSampleRate(rate);
    }

    // Moving: the narrowing amount still glides; each block picks the form for the next.
    template <bool Moving> static void OnProcess(iComponent::ProcessInfo& info);
    static const iComponent::ProcessFunction kCallbacks[2];

    StereoWidthCore width;
};

// Indexed by the result of ProcessMoving, so the order matters: false picks the settled routine,
// true the moving one.
const iComponent::ProcessFunction StereoWidth::kCallbacks[2] = {&StereoWidth::OnProcess<false>,
                                                                &StereoWidth::OnProcess<true>};

template <bool Moving> void StereoWidth::OnProcess(iComponent::ProcessInfo& info)
{
    StereoWidth& self = static_cast<StereoWidth&>(*info.module);
    const Zove::Param::Component::View& view = Effects::GetView(info);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    const bool changed = view.storage->TakeChanged() != 0;
    if (changed) self.width.SetParameters((view.Get(0).AsUnsigned() & 0xFF) != 0, view.Get(1).AsFloat());
    // A change met by the settled routine takes the moving form in the same block, so the amount
    // glides from there instead of staying at its old value.
    if (Moving || changed)
        info.process =
            kCallbacks[self.width.ProcessMoving(info.frames, in.left, in.right, out.left, out.right)];
    else
        self.width.ProcessSettled(info.frames, in.left, in.right, out.left, out.right);
}
} // namespace

FxBase* CreateStereoWidth(Zove::Core::Network& network)
{
    return new (*Strova::Detail::kStandardAllocator) StereoWidth(network);
}
} // namespace Tessaline::Engine
