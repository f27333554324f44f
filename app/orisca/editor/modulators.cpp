/*
 * Shows one of four modulator panels under tabs, with up to three buttons that choose the instance
 * the panel displays. The shown state is selectedItem plus one remembered instance per item;
 * Select, a button press and a tab change write it and then call Update, and OnUpdate brings the
 * pages, the buttons and the panels in line with it. Where an instance changes, the panel's
 * Connect is called before Update. A drag from a button starts a modulation drag with the source
 * of the current instance.
 */
#include "app/orisca/editor/modulators.h"
#include "app/ui/presses.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/graphics.h"
#include "app/orisca/modulation.h"
#include "sampler_v3/global.h"
#include "strova/glx/drag.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::Key;
using Strova::MakeView;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
using Detail::Or;
using Detail::Place;
constexpr Key kSelectEvent{"Select"};
} // namespace

Modulators::Modulators(SamplerV3::Selection& selection_, Tessaline::HintFile& hints, const RAZ::Style& style)
    : selection(selection_), panelStyle(style)
{
    const Graphics& g = Graphics::Acquire();
    SetStyle(Or(g.lowerSection));
    for (RAZ::Button& b : instanceButtons)
    {
        b.SetStyle(Or(g.headerIndex));
        Tessaline::SetHint(b, hints, Key("ModSource"));
    }
    xyPad = Strova::Reference<XyPad, false>(new (*Strova::Detail::kStandardAllocator) XyPad(selection, style));
    envelope = Strova::Reference<Envelope<true>, false>(new (*Strova::Detail::kStandardAllocator)
                                                            Envelope<true>(selection, hints, style));
    lfo = Strova::Reference<SamplerV3::LfoView, false>(new (*Strova::Detail::kStandardAllocator)
                                                           SamplerV3::LfoView(selection, hints, style));
    table = Strova::Reference<Table, false>(new (*Strova::Detail::kStandardAllocator) Table(selection, hints));
    // The order of these calls fixes the item numbers, 0 for XY to 3 for the table. They index
    // instances and are what Encode writes, so a reordering changes what stored state means.
    AddItem(MakeView(L"XY"), *xyPad, SamplerV3::kSrcXYZ, 3, L'X');
    AddItem(MakeView(L"Env"), *envelope, SamplerV3::kSrcModEnv, 3, L'1');
    AddItem(MakeView(L"Lfo"), *lfo, SamplerV3::kSrcLfo, 3, L'1');
    AddItem(MakeView(L"Table"), *table, SamplerV3::kSrcTable, 3, L'1');
    Place(instanceBar, *tabBar, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    Update();
}

// The buttons and their bar are members of this class, so they leave their parents here, before
// the members are destroyed.
Modulators::~Modulators()
{
    for (RAZ::Button& b : instanceButtons)
        b.Detach();
    instanceBar.Detach();
    Clear();
}

void Modulators::AddItem(Strova::ArrayViewOfType<const wchar_t> label, SamplerV3::ModulatorView& panel, const Key* sources,
                         u32 count, wchar_t firstGlyph)
{
    // Items and tabs are added in step because a tab's index is used directly as an index into
    // items. The panel and the sources are kept as plain pointers and must outlive the entry.
    items.Push(Item{&panel, sources, count, firstGlyph});
    TabGroup::AddItem(label, panel);
}

void Modulators::Encode(Strova::Data::Encoder& encoder) const
{
    // Two bytes, the item and then its instance, in the order of Select's parameters.
    encoder.Append(selectedItem);
    encoder.Append(GetInstance(selectedItem));
}

u8 Modulators::GetInstance(u8 item) const { return item < 4 ? instances[item] : 0; }

void Modulators::Select(u8 item, u8 instance)
{
    // Values out of range fall back to 0, so Select(9, 5) shows the XY item with instance 0.
    selectedItem = item < items.GetSize() ? item : 0;
    instances[selectedItem] = instance < 3 ? instance : 0;
    items[selectedItem].panel->Connect(instances[selectedItem]);
    Update();
}

void Modulators::OnUpdate()
{
    pages->SetIndex(selectedItem);
    const Item& item = items[selectedItem];
    // A button the bar keeps stays in it: taking out the pressed one would end the press's
    // capture, and the drag from it with it. The bar always holds a leading run of the buttons.
    for (u32 i = item.instances; i < 3; ++i)
        instanceButtons[i].Detach();
    for (u32 i = 0; i < item.instances && i < 3; ++i)
    {
        // The glyphs count up from the first one: L'X' gives X, Y, Z and L'1' gives 1, 2, 3.
        const wchar_t glyph = wchar_t(item.firstGlyph + wchar_t(i));
        RAZ::SetText(instanceButtons[i], WText(Strova::ArrayViewOfType<const wchar_t>(&glyph, 1)));
        if (&instanceButtons[i].GetParent() != &instanceBar)
            Place(instanceButtons[i], instanceBar, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        // The XY axes are sources, not instances: none shows selected.
        RAZ::Select(instanceButtons[i], i == instances[selectedItem] && item.firstGlyph == L'1');
    }
    // Panels on hidden pages are updated too, so they already match the focus group when their tab
    // is chosen.
    for (const Item& it : items)
        it.panel->Update();
}

bool Modulators::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    int button = -1;
    for (u32 i = 0; i < 3; ++i)
        if (&source == &instanceButtons[i]) button = int(i);
    if (message.key == RAZ::Keys::kMouseDown && button >= 0 && Tessaline::IsLeftPress(message))
    {
        instances[selectedItem] = u8(button);
        items[selectedItem].panel->Connect(u8(button));
        Update();
        return true;
    }
    if (const RAZ::Point* offset = RAZ::IsDrag(message))
    {
        Group* focus = dynamic_cast<Group*>(selection.GetFocus());
        if (focus && button >= 0 && RAZ::IsInitiatingDrag(*offset, 2.0f))
        {
            const Item& item = items[selectedItem];
            // The source comes from the stored instance and not from the button, as the press that
            // began the drag has already stored that button's number.
            SamplerV3::StartModulationDrag(*focus, item.sources[instances[selectedItem]], *item.panel);
        }
        return true;
    }
    if (&source == this && message.key == kSelectEvent)
    {
        // A message without an index reads as 0xFFFFFFFF, which fails the range check and leaves
        // the shown item as it is.
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        if (index < items.GetSize())
        {
            selectedItem = u8(index);
            Update();
        }
        return true;
    }
    return TabGroup::OnMessage(source, message);
}
} // namespace OriscaX
