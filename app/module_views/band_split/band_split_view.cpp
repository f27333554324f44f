/*
 * Lets the user set a band split's crossovers, band count and slope. OnUpdate finds the module's
 * parameter storage; OnClock compares it with a cached copy and, on a difference, refills the
 * layer data and realigns the display. Pointer tracking sets hovered, a press opens a transaction
 * on the parameter of that index, drags write to it, and the release drops it and resumes
 * tracking. A drag does not touch the drawing itself: its result comes back through the clock like
 * any other change.
 */
#include "app/module_views/band_split/band_split_view.h"

#include "app/module_views/band_split/band_split_scale.h"
#include "app/module_views/menu_steps.h"
#include "app/module_views/view_styles.h"
#include "app/ui/value_display.h"
#include "engine/effects/band_split.h"
#include "engine/values.h"
#include "strova/core/convert.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
namespace Scale = BandSplitScale;
using Strova::u32;

namespace
{
Strova::Array<wchar_t> Text(const wchar_t* text) { return Strova::Array<wchar_t>(Strova::MakeView(text)); }
} // namespace

const Strova::ObjectClass BandSplitView::LayerData::kObjectType(&Strova::Object::kObjectType,
                                                                &Strova::RunTimeTypeIndex<LayerData>::value,
                                                                "Tessaline::BandSplitView::LayerData",
                                                                Strova::Key("Tessaline::BandSplitView::LayerData"));
// Shared by all views and overwritten whole at each press, so nothing carries over from an earlier
// drag.
BandSplitView::Drag BandSplitView::st_drag;

struct BandSplitView::Private
{
    template <class T> static Strova::Reference<T> Make()
    {
        return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T());
    }
    static Zove::Param::Component* FindParameters(Engine::BandSplit& split)
    {
        for (Zove::Component& component : split.GetComponents())
            if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&component)) return parameters;
        return nullptr;
    }
    // Runs only between drags: a press on a crossover ends it and the release starts it again, so
    // moves during a drag cannot change which crossover is held.
    static void Track(BandSplitView& view)
    {
        RAZ::Detail::BeginMouseTracking(*view.display, [&view](const RAZ::Point& p) { view.OnMouseOverDisplay(p); },
                                        [] {});
    }
};

// liveValues first points at cached itself and watched is 0, so a clock tick before OnUpdate has
// found the storage compares nothing and returns.
BandSplitView::BandSplitView(Engine::BandSplit& owner)
    : Editor(owner, 0),
      split(owner),
      // Cached out of the window while the module is edited elsewhere: one waiting update.
      listener(owner.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); }),
      liveValues(reinterpret_cast<const DSP::Integral32*>(cached)),
      leftPanel(Private::Make<RAZ::Object>()),
      rightPanel(Private::Make<RAZ::Object>()),
      bandsPopup(Private::Make<RAZ::Popup>()),
      bandsLabel(Private::Make<RAZ::Object>()),
      slopePopup(Private::Make<RAZ::Popup>()),
      slopeLabel(Private::Make<RAZ::Object>()),
      display(Private::Make<RAZ::Object>())
{
    // The display's reference keeps the data alive; layerData is a plain pointer beside it. The
    // address must equal the layer's DataAddress(), or the layer would make an empty object of its
    // own and the crossovers would not be drawn.
    layerData = new (*Strova::Detail::kStandardAllocator) LayerData();
    display->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<LayerData>(), Strova::Key()),
                           Strova::Reference<Strova::Object>(layerData));

    const RAZ::Style& xfade = ModuleViewStyle(Strova::Key("XFade"));
    const RAZ::Style& sidebar = *RAZ::Detail::ChildStyle(ModuleViewStyle(Strova::Key("Scope")), Strova::Key("Sidebar"));
    const RAZ::Style& popup = *RAZ::Detail::ChildStyle(xfade, Strova::Key("Grid"));
    const RAZ::Style& label = *RAZ::Detail::ChildStyle(xfade, Strova::Key("Label"));
    SetStyle(xfade);
    leftPanel->SetStyle(sidebar);
    rightPanel->SetStyle(sidebar);
    bandsPopup->SetStyle(popup);
    slopePopup->SetStyle(popup);
    for (auto [object, text] : {std::pair{bandsLabel.Get(), L"Bands"}, std::pair{slopeLabel.Get(), L"Slope"}})
    {
        object->SetStyle(label);
        RAZ::SetTextClip(*object, 0);
        RAZ::SetText(*object, Strova::Array<wchar_t>(Strova::MakeView(text)));
    }
    display->SetStyle(*RAZ::Detail::ChildStyle(ModuleViewStyle(Strova::Key("BandSplit")), Strova::Key("Display")));

    SetAxis(false, false, false, false);
    leftPanel->SetAxis(true, false, true, false);
    rightPanel->SetAxis(true, false, true, false);
    const std::pair<RAZ::Object*, RAZ::Object*> placing[] = {
        {bandsPopup.Get(), leftPanel.Get()}, {bandsLabel.Get(), leftPanel.Get()}, {leftPanel.Get(), this},
        {display.Get(), this},               {slopePopup.Get(), rightPanel.Get()}, {slopeLabel.Get(), rightPanel.Get()},
        {rightPanel.Get(), this}};
    for (auto [child, parent] : placing)
    {
        child->SetAlignment(0, 0, 3);
        child->SetParent(*parent);
    }
    display->EnableClip(true);
    Private::Track(*this);
    EnableOnClock(true);
    Update();
}

BandSplitView::~BandSplitView() = default;

void BandSplitView::OnUpdate()
{
    if (Zove::Param::Component* component = Private::FindParameters(split))
    {
        Zove::Param::Allocation& storage = component->GetStorage();
        const u32 n = storage.GetCount();
        if (n <= storage.values.GetSize())
        {
            parameters = Strova::Reference<Zove::Param::Allocation, false>(&storage);
            liveValues = storage.values.GetData();
            watched = std::min<u32>(n, 4);
            // No value equals its own complement, so the next clock tick sees a difference and
            // rebuilds the layer data even if no parameter moved: bits 0x3F000000 are cached as
            // 0xC0FFFFFF.
            if (watched > 0) cached[0] = ~liveValues[0].bits;
        }
    }
    RAZ::SetText(*bandsPopup, Strova::ToWString(split.GetOutputs().GetCount()));
    RAZ::SetText(*slopePopup, Strova::Array<wchar_t>(Strova::MakeView(Scale::kSlopes[split.GetSlope() ? 1 : 0])));
}

void BandSplitView::OnClock(float)
{
    if (std::memcmp(cached, liveValues, watched * sizeof(u32)) == 0) return;
    std::memcpy(cached, liveValues, watched * sizeof(u32));
    const u32 pins = split.GetOutputs().GetCount();
    // There is one crossover fewer than outputs: 4 outputs give 3. The test for 0 keeps the
    // unsigned subtraction from wrapping, which would end up as 3.
    layerData->count = std::min<u32>(pins > 0 ? pins - 1 : 0, 3);
    for (u32 i = 0; i < layerData->count; ++i)
        layerData->frequencies[i] = split.GetSplit(i);
    // Fewer crossovers (an undone band count) leave the pointer over none until it moves again.
    if (hovered >= Strova::s32(layerData->count))
    {
        hovered = -1;
        display->SetMouseCursor(1);
    }
    display->Realign();
}

void BandSplitView::OnMouseOverDisplay(const RAZ::Point& point)
{
    hovered = Scale::HoveredCrossover(layerData->frequencies, layerData->count, point.x, display->GetRect().size.width);
    display->SetMouseCursor(hovered < 0 ? 1 : 4);
}

bool BandSplitView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const float width = display->GetRect().size.width;
    if (&source == display.Get())
    {
        if (message.key == RAZ::Keys::kMouseDown)
        {
            if (hovered < 0 || u32(hovered) >= layerData->count) return Editor::OnMessage(source, message);
            // Sensitivity and range are both the width, so one point of drag moves the crossover
            // one point. The value starts at the crossover's own column, not the pointer's, so a
            // grab from a few points away causes no jump.
            st_drag = Drag{width, 0.0f, width, Scale::ToPosition(layerData->frequencies[hovered], width), 0.0f};
            RAZ::EnableCapture(message, true, true);
            RAZ::Detail::EndMouseTracking(*display);
            if (Zove::Param::Component* component = Private::FindParameters(split))
                edit = Strova::Reference<Zove::Param::Component::Transaction, false>(
                    new (Strova::Detail::Heap()) Zove::Param::Component::Transaction(*component, u32(hovered), true));
            return true;
        }
        if (const RAZ::Point* offset = RAZ::IsDrag(message))
        {
            if (edit.IsNull()) return true;
            Drag& d = st_drag;
            const float sensitivity = d.sensitivity * ((Strova::System::GetModifierKeys() & 1) ? 30.0f : 1.0f);
            // The window's pixels taken into the display's points, so that a frame showing the
            // editor smaller still moves the crossover with the pointer.
            const float x = RAZ::GetMouseDrag(*display, *offset).x;
            // x runs from the press, so only the step since the last message is added, and
            // changing the modifier midway alters the rate without a jump. At width 800, from
            // column 91, a drag of 30 gives 121, or 92 with the modifier held. Travel beyond the
            // range is not remembered: the crossover moves back as soon as the pointer turns
            // round.
            d.value = std::clamp(d.value + (x - d.last) * (d.maximum - d.minimum) / sensitivity, d.minimum,
                                 d.maximum);
            d.last = x;
            // Column 121 of 800 is about 126 Hz; the parameter takes it normalised.
            const float hz = Scale::ToFrequency(d.value, width);
            edit->SetReal(Engine::BandSplit::FreqToNormal(hz), true);
            ShellHooks* hooks = FindShellHooks(*this);
            ValueDisplay* readout = hooks ? hooks->GetValueDisplay() : nullptr;
            // The split as the parameter took it: its range stops a drag that the display does not.
            Zove::Param::Component* component = Private::FindParameters(split);
            // If the band count drops during a drag, OnClock can set hovered to -1; as an unsigned
            // index that fails both size tests, and the readout is skipped.
            const u32 index = u32(hovered);
            if (readout && component && index < component->GetStorage().properties.GetSize() &&
                index < component->GetStorage().values.GetSize())
                readout->Display(*component, index);
            return true;
        }
        if (message.key == RAZ::Keys::kMouseUp)
        {
            // Dropping the transaction ends the drag. OnClock then runs at once, so that layerData
            // holds the final frequencies before tracking tests the pointer against them.
            edit = Strova::Reference<Zove::Param::Component::Transaction, false>();
            OnClock(0.0f);
            Private::Track(*this);
            return true;
        }
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == bandsPopup.Get())
        {
            FillStepMenu(*menu, {Text(L"2"), Text(L"3"), Text(L"4")}, split, L"Set Number Bands",
                         [this](u32 k)
                         {
                             // A new count resets the splits to its defaults; recorded first, they
                             // come back when the step is undone (undo runs last to first).
                             std::optional<Zove::Component::Record> values;
                             if (Zove::Param::Component* component = Private::FindParameters(split))
                                 values.emplace(*component);
                             // Item k offers k + 2 bands, which need k + 1 splits: the last item,
                             // "4", is k = 2 and sets 3.
                             split.SetNumSplit(k + 1);
                         });
            return true;
        }
        if (&source == slopePopup.Get())
        {
            // The item's index is used as the slope itself, so kSlopes must list its names in the
            // order of the Slope values.
            FillStepMenu(*menu, {Text(Scale::kSlopes[0]), Text(Scale::kSlopes[1])}, split, L"Set Slope",
                         [this](u32 k) { split.SetSlope(Engine::BandSplit::Slope(k)); });
            return true;
        }
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateBandSplitView(Engine::Module& module)
{
    auto* split = dynamic_cast<Engine::BandSplit*>(&module);
    // A reference cannot be null, so a failed cast is reported through gNullObject.
    if (!split) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) BandSplitView(*split);
}
} // namespace Tessaline
