#pragma once
// A real Orisca engine in a real network (the engine's own test rig) with the editing model
// over it, and the readers the tests share.
#include "app/orisca/graphics.h"
#include "app/orisca/interface.h"
#include "orisca/tests/support.h"
#include "quib/kit/tests/kit_world.h"

#include <optional>
#include <string>
#include <vector>

namespace OriscaViewTest
{
// The editor's styles were read for the test world's library.
inline const bool kGraphicsEndWithWorld = KitTest::EndsWithWorld<OriscaX::Graphics>();

using OriscaTest::Rig;
using OriscaTest::W;
using SamplerV3::Group;
using SamplerV3::Zone;
using Strova::u16;
using Strova::u32;
using Strova::u8;

// The flags of every notification the selection sends, in order.
struct FlagLog
{
    explicit FlagLog(Tessaline::AbstractSelection& selection)
        : listener(selection.GetSignal(), [this](u32 flags) { seen.push_back(flags); })
    {
    }
    std::vector<u32> Take()
    {
        std::vector<u32> taken;
        taken.swap(seen);
        return taken;
    }
    // The last notification alone (an engine change told before it sends every flag).
    std::vector<u32> TakeLast()
    {
        std::vector<u32> taken = Take();
        return taken.empty() ? taken : std::vector<u32>{taken.back()};
    }
    std::vector<u32> seen;
    Strova::SignalListener<u32> listener;
};

// The name of the newest undo step.
inline std::wstring NewestStep(const Zove::Network& network)
{
    // The current item stands after the newest step that undo would take back.
    const auto* current = network.GetCurrent();
    const auto* item = current ? current->GetPrev() : nullptr;
    return item && item != network.GetOldest() ? W(network.GetHistoryDescription(*item)) : L"";
}

inline std::vector<const Zone*> Zones(const OriscaX::Interface& ui)
{
    std::vector<const Zone*> zones;
    for (const auto& z : ui.GetSelectedZones())
        zones.push_back(z.Get());
    return zones;
}

inline std::vector<const Group*> Groups(const OriscaX::Interface& ui)
{
    std::vector<const Group*> groups;
    for (Group* g : SamplerV3::GetSelectedGroups(ui))
        groups.push_back(g);
    return groups;
}

// The toolkit's desktop over the embedded items, so that the interface joins its clock and
// the sheets load; Tick runs one frame's clock.
inline void StartDesktop() { KitTest::World::Get(); }
inline void Tick() { Strova::RAZ::Core::desktop->clockSignal.Notify(0.016f); }

// Three groups of a real Orisca engine, all selected, the first the focus.
struct ThreeGroups
{
    ThreeGroups()
    {
        StartDesktop();
        for (int i = 0; i < 3; ++i)
            groups.push_back(&rig.NewGroup());
        ui.emplace(*rig.engine);
        ui->SelectGroup(*groups[1], true);
        ui->SelectGroup(*groups[2], true);
        ui->SelectGroup(*groups[0], true);
    }
    Rig rig;
    std::vector<Group*> groups;
    std::optional<OriscaX::Interface> ui;
};

inline Strova::Array<wchar_t> Text(const wchar_t* text) { return Strova::Array<wchar_t>(Strova::MakeView(text)); }
} // namespace OriscaViewTest
