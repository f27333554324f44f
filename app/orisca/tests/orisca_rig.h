#pragma once
// A real Orisca engine in a real network (the engine's own test rig) with the editing model
// over it, and the readers the tests share.
#include "app/orisca/graphics.h"
#include "app/orisca/interface.h"
#include "orisca/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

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

// A toolkit window on a null platform window holding one view, for presses and drags that go
// through the window's pointer capture. A frame runs the clock and brings the layout up to date.
struct PointerWindow
{
    PointerWindow(Strova::RAZ::Object& shown, int width, int height) : view(shown)
    {
        namespace Core = Strova::RAZ::Core;
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::st_current = window.Get();
        window->OnSetRect(Strova::System::WindowDisplay(1), Strova::System::Rect<int>{0, 0, width, height}, 1);
        view.SetParent(*window->container);
        view.SetRect(Strova::RAZ::Rect(0, 0, float(width), float(height)));
    }
    ~PointerWindow()
    {
        view.Detach();
        window = nullptr;
        Strova::RAZ::Core::Window::Processor::self = Strova::RAZ::Core::Window::Processor();
    }
    void Frame()
    {
        namespace Core = Strova::RAZ::Core;
        Core::desktop->OnClock(nullptr);
        Core::Context access;
        Core::Object::BringUpToDate(*window->container);
    }
    // Runs frames until the object is laid out in the window; false when it never is.
    bool LayOut(const Strova::RAZ::Object& object)
    {
        const auto laidOut = [&] { return object.HasWindow() && Strova::RAZ::GetAbsRect(object).size.width > 0.0f; };
        for (int frame = 0; frame < 1000 && !laidOut(); ++frame)
            Frame();
        return laidOut();
    }
    // Moves the pointer to the middle of the object and presses there; returns that point.
    Strova::RAZ::Point PressMiddle(const Strova::RAZ::Object& object)
    {
        const Strova::RAZ::Rect at = Strova::RAZ::GetAbsRect(object);
        const Strova::RAZ::Point middle(float(int(at.origin.x + at.size.width / 2)), float(int(at.origin.y + at.size.height / 2)));
        window->OnMouseMove(int(middle.x), int(middle.y));
        Frame();
        window->OnMouseDown(false, false);
        return middle;
    }

    Strova::RAZ::Object& view;
    Strova::Reference<Strova::System::Window> platform{new (Strova::Detail::Heap()) Strova::System::Detail::NullWindow()};
    Strova::Reference<Strova::RAZ::Window, false> window{
        new (Strova::Detail::Heap()) Strova::RAZ::Window(*platform, Strova::Detail::gNullObject)};
};

inline Strova::Array<wchar_t> Text(const wchar_t* text) { return Strova::Array<wchar_t>(Strova::MakeView(text)); }
} // namespace OriscaViewTest
