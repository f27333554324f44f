/*
 * Shows and edits the effect chain and the two sends of the selected groups, as a tab group with
 * one page for each. What is displayed comes from the focus group, while the edits made here go to
 * the selected groups inside one named transaction, so a single undo takes them back. The current
 * tab and slot live in the view's state word, which is also what gets saved. Notices from the
 * selection or the engine ask for an update; the view then points the pages at the focus group's
 * data, and a page redraws only if its change count has moved.
 */
#include "app/orisca/voice_fx_view.h"

#include "app/ui/value_display.h"
#include "app/utilities.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

namespace SamplerV3
{
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using Zove::VoiceFX::Slot;

namespace
{
WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }

void Flow(RAZ::Object& child, RAZ::Object& parent, u8 h, u8 v)
{
    child.SetAlignment(RAZ::kPositioningInline, h, v);
    child.SetParent(parent);
}

template <class T> Strova::Reference<T, false> Make() { return Strova::Reference<T, false>(new (Strova::Detail::Heap()) T()); }

Zove::VoiceFX::Component* FxOf(ModSelection& selection, Strova::Object& group)
{
    return static_cast<Zove::VoiceFX::Component*>(selection.GetComponent(group, &Zove::VoiceFX::Component::kObjectType));
}

// "FX", the slot digit, "-" and the letter: the modulation destination of a slot's parameter.
Strova::Key FxDestination(u32 slot, bool b)
{
    // One digit is enough because slots run from 0 to 3: slot 2 with b false gives FX3-A. The key
    // is made from the first five characters, without the closing zero.
    char text[6] = {'F', 'X', char('1' + slot), '-', b ? 'B' : 'A', 0};
    return Strova::Key(std::string_view(text, 5));
}
} // namespace

// Each row holds the type key stored in a slot, the menu name and the short code for the slot
// button. Positions matter: row 0 stands for an empty slot, OnOpenMenu places its separators by
// row number and offers row 14 only with the stereo width feature. A row inserted in the middle
// shifts all of that.
const VoiceFxView::Effect VoiceFxView::kEffects[15] = {
    {Strova::Key(), L"None", L""},
    {Strova::Key("Shape"), L"Shape", L"SHP"},
    {Strova::Key("LP"), L"LP", L"LP"},
    {Strova::Key("BP"), L"BP", L"BP"},
    {Strova::Key("HP"), L"HP", L"HP"},
    {Strova::Key("Notch"), L"Notch", L"NT"},
    {Strova::Key("LP24"), L"LP24", L"LP24"},
    {Strova::Key("HP24"), L"HP24", L"HP24"},
    {Strova::Key("AM"), L"AM", L"AM"},
    {Strova::Key("FM"), L"FM", L"FM"},
    {Strova::Key("FreqShft"), L"Frequency Shifter", L"FS"},
    {Strova::Key("SmpR"), L"SampleRate", L"SR"},
    {Strova::Key("BitD"), L"BitDepth", L"BD"},
    {Strova::Key("Chorus"), L"Chorus", L"CHR"},
    {Strova::Key("StereoWidth"), L"Stereo Width", L"StW"},
};

// A nested style is looked up through its parent's, so slots, send, sideBar and footer have to be
// set before the styles inside them.
VoiceFxView::Private::CStyle::CStyle(const RAZ::Style& style)
{
    auto child = [](const RAZ::Style& s, const char* name) { return RAZ::Detail::ChildStyle(s, Strova::Key(std::string_view(name))); };
    power = child(*child(style, "header"), "Power");
    slots = child(style, "Slots");
    slotItem = child(*slots, "Item");
    send = child(style, "Send");
    sendLabel = child(*send, "Label");
    sideBar = child(style, "SideBar");
    property = child(*sideBar, "Property");
    control = child(style, "Control");
    footer = child(style, "Footer");
    enable = child(*footer, "Enable");
    pulldown = child(*footer, "Pulldown");
}

// ---- the view ----

VoiceFxView::VoiceFxView(ModSelection& selection, const Tessaline::HintFile& hints)
    : m_selection(selection),
      // The editor waits in the root view's cache out of the window while its engine is edited
      // elsewhere (undo, macros, automation): one waiting update, not a change marked each time.
      m_selectionListener(selection.GetSignal(), [this](u32) { UpdateFromNotice(); }),
      m_engineListener(selection.GetOwner().GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); }),
      m_lastSelectionCount(selection.GetChangeCounter() - 1),
      m_hints(const_cast<Tessaline::HintFile&>(hints))
{
    m_fx = new (Strova::Detail::Heap()) VoiceFx(*this);
    m_sends = new (Strova::Detail::Heap()) Sends(*this);
    // The order fixes the tab numbers that ShowPower and the state word use: 0 is FX, 1 is Aux.
    AddItem_(*cstyle->tab, Strova::MakeView(L"FX"), *m_fx);
    AddItem_(*cstyle->tab, Strova::MakeView(L"Aux"), *m_sends);
    ShowPower(0);
    Update();
}

VoiceFxView::~VoiceFxView()
{
    // The listeners call back into this view, so they leave first. The power buttons hang in the
    // tab bar rather than in their pages and therefore need detaching here.
    m_selectionListener.Leave();
    m_engineListener.Leave();
    m_fx->power->Detach();
    m_sends->power->Detach();
}

void VoiceFxView::Reset()
{
    m_state = 0;
    ShowPower(0);
    Update();
}

void VoiceFxView::Encode(Strova::Data::Encoder& encoder) const { encoder.Append(m_state); }

// Saved data may hold numbers outside the view's range, so both are clamped before they are used:
// 0x0702 gives tab 1 and slot 3, stored as 0x0301. The upper 16 bits are dropped.
void VoiceFxView::Decode(Strova::Data::Decoder& decoder)
{
    const u32 word = decoder.Read<u32>();
    const u32 tab = std::min<u32>(word & 0xFF, 1), slot = std::min<u32>(word >> 8 & 0xFF, 3);
    m_state = tab | slot << 8;
    ShowPower(tab);
    Update();
}

// The two buttons take turns at one place in the tab bar, so the hidden one is detached before the
// other is added.
void VoiceFxView::ShowPower(u32 tab)
{
    RAZ::Button& shown = tab == 0 ? *m_fx->power : *m_sends->power;
    RAZ::Button& hidden = tab == 0 ? *m_sends->power : *m_fx->power;
    hidden.Detach();
    shown.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFit);
    shown.SetParent(*tabBar);
}

void VoiceFxView::OnUpdate()
{
    pages->SetIndex(GetTab());
    // The constructor sets the remembered count one below the real one, so the first update with a
    // selection enters here.
    if (m_selection && m_selection.GetChangeCounter() != m_lastSelectionCount)
    {
        m_lastSelectionCount = m_selection.GetChangeCounter();
        if (Group* focus = GetFocusGroup())
        {
            m_fx->Watch(focus->voiceFx.Get());
            m_sends->watched = focus->settings.Get();
            // One less than the real count forces the page to redraw. Without it a new focus group
            // whose count happened to equal the old one's would leave the old group on show.
            m_sends->lastSeen = focus->settings->GetChangeCount() - 1;
        }
    }
    m_fx->Update();
    m_sends->Update();
}

bool VoiceFxView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown && &source == m_fx->power.Get())
    {
        m_fx->ToggleBypass();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseDown && &source == m_sends->power.Get())
    {
        m_sends->ToggleBypass();
        return true;
    }
    if (&source == this && message.key == Strova::Key("Select"))
    {
        const u32 i = std::min<u32>(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0), 1);
        ShowPower(i);
        // Only the low byte changes, so the slot survives a tab change: 0x0200 becomes 0x0201.
        m_state = (m_state & ~0xFFu) | i;
        return true;
    }
    return TabGroup::OnMessage(source, message);
}

void VoiceFxView::OnSetStyle(const RAZ::Style& style)
{
    TabGroup::OnSetStyle(style);
    const Private::CStyle& compiled = RAZ::Detail::RetrieveStyleRecord<Private::CStyle>(style);
    m_fx->ApplyStyle(compiled);
    m_sends->ApplyStyle(compiled);
}

// ---- the FX page ----

VoiceFxView::VoiceFx::VoiceFx(VoiceFxView& owner)
    : view(owner),
      optionStyle(Strova::Detail::NullInstance<RAZ::Style>::instance),
      power(Make<RAZ::Button>()),
      header(Make<RAZ::Object>()),
      slotList(Make<RAZ::List>()),
      body(Make<RAZ::Object>()),
      sideBar(Make<RAZ::Object>()),
      controlsArea(Make<RAZ::Object>()),
      row(Make<RAZ::Object>()),
      footer(Make<RAZ::Object>()),
      slotPower(Make<RAZ::Button>()),
      pulldown(Make<RAZ::Popup>())
{
    SetAxis(true, false, false, false);
    // The page creates this button, but ShowPower is what places it in the tab bar.
    Tessaline::SetHint(*power, view.m_hints, Strova::Key("FxEnable"));
    Flow(*header, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    slotList->SetAxis(false, false, false, false);
    slotList->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    slotList->SetParent(*header);
    Tessaline::SetHint(*slotList, view.m_hints, Strova::Key("FxSlots"));
    for (auto& b : slotButtons)
    {
        b = Make<RAZ::Button>();
        Flow(*b, *slotList, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    Flow(*body, *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    sideBar->SetAxis(true, false, false, false);
    Flow(*sideBar, *body, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Flow(*controlsArea, *body, RAZ::kOrientationFit, RAZ::kOrientationFit);
    row->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    row->SetParent(*controlsArea);
    for (auto& c : controls)
    {
        c = Make<Tessaline::Control>();
        Flow(*c, *row, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    Flow(*footer, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Flow(*slotPower, *footer, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Tessaline::SetHint(*slotPower, view.m_hints, Strova::Key("FxPower"));
    Flow(*pulldown, *footer, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Tessaline::SetHint(*pulldown, view.m_hints, Strova::Key("FxMenu"));
}

VoiceFxView::VoiceFx::~VoiceFx()
{
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(header.Get()), static_cast<RAZ::Object*>(body.Get()),
                           static_cast<RAZ::Object*>(footer.Get())})
        o->Detach();
}

// Keeps a plain pointer, so the component has to outlive the watch or be replaced by another call.
// Setting the count one lower makes the next OnUpdate redraw even when the component itself has
// not changed, as after a change of slot.
void VoiceFxView::VoiceFx::Watch(const Zove::Component* component)
{
    watched = component;
    lastSeen = component ? component->GetChangeCount() - 1 : 0;
}

void VoiceFxView::VoiceFx::ApplyStyle(const Private::CStyle& style)
{
    power->SetStyle(*style.power);
    header->SetStyle(*style.slots);
    for (auto& b : slotButtons)
        b->SetStyle(*style.slotItem);
    sideBar->SetStyle(*style.sideBar);
    optionStyle = style.property;
    for (auto& c : controls)
        c->SetStyle(*style.control);
    footer->SetStyle(*style.footer);
    slotPower->SetStyle(*style.enable);
    pulldown->SetStyle(*style.pulldown);
}

void VoiceFxView::VoiceFx::OnUpdate()
{
    Group* focus = view.GetFocusGroup();
    if (!view.m_selection || !focus)
    {
        controls[0]->Disconnect();
        RAZ::SetText(*controls[0], Text(L"X"));
        controls[1]->Disconnect();
        RAZ::SetText(*controls[1], Text(L"Y"));
        RAZ::Enable(*slotPower, false);
        RAZ::Enable(*pulldown, false);
        return;
    }
    if (!watched || watched->GetChangeCount() == lastSeen) return;
    lastSeen = watched->GetChangeCount();
    const Zove::VoiceFX::Component& fx = *focus->voiceFx;
    power->Select(fx.Enabled());
    for (u32 i = 0; i < 4; ++i)
    {
        RAZ::Button& b = *slotButtons[i];
        const Slot slot = Zove::VoiceFX::GetSlot(fx, i);
        const Effect* effect = nullptr;
        for (const Effect& e : kEffects)
            if (e.key == slot.type) effect = &e;
        // A type key missing from the table counts as empty too. An empty slot shows its number
        // instead of a code, FX3 for i = 2.
        const bool empty = slot.type == Strova::Key() || !effect || effect == &kEffects[0];
        if (empty)
        {
            b.SetState(Strova::Key("disabled"), 0);
            const wchar_t digits[] = {L'F', L'X', wchar_t(L'1' + i)};
            RAZ::SetText(b, WText(Strova::ArrayViewOfType<const wchar_t>(digits, 3)));
        }
        else
        {
            b.ClearState(Strova::Key("disabled"));
            RAZ::SetText(b, Text(effect->code));
        }
        b.Select(false);
        // Raising the buttons one after another in slot order leaves them in that order among
        // their siblings, whatever order they had before.
        b.SendTop();
    }
    const u32 s = view.GetSlot();
    slotButtons[s]->Select(true);
    const Slot slot = Zove::VoiceFX::GetSlot(fx, s);
    const Zove::VoiceFX::Type& type = fx.GetMap().GetTypeByID(slot.type);
    // Button j stands for bit j of the slot's properties, so properties 2 select the second button
    // alone. The buttons are rebuilt each time as their number and names depend on the slot's
    // type.
    sideBar->Clear();
    for (u32 j = 0; j < type.propertyNames.GetSize(); ++j)
    {
        Strova::Reference<RAZ::Button, false> option(new (Strova::Detail::Heap()) RAZ::Button(WText(type.propertyNames[j])));
        option->SetStyle(*optionStyle);
        RAZ::SetTextClip(*option, 0);
        Flow(*option, *sideBar, RAZ::kOrientationNear, RAZ::kOrientationFit);
        option->Select((slot.properties >> j & 1) != 0);
    }
    RAZ::Enable(*slotPower, slot.type.value != 0);
    slotPower->Select(slot.enabled != 0);
    RAZ::SetText(*pulldown, WText(type.name));
    // The controls and the menu are live only if the chain and the slot are both on; the slot's
    // switch keeps showing its own setting.
    const bool live = fx.Enabled() && slot.enabled != 0;
    pulldown->Activate(live);
    const u32 first = fx.GetPageBase();
    for (u32 k = 0; k < 2; ++k)
    {
        // Each slot owns two neighbouring parameters from the page base on: slot 2 has offsets 4
        // and 5.
        controls[k]->Connect(*focus->parameters, first + 2 * s + k, view.m_selection);
        controls[k]->Enable(live);
        const Zove::Param::Allocation& storage = focus->parameters->GetStorage();
        const u32 at = first + 2 * s + k;
        const bool modulated = at < storage.GetCount() && (storage.GetProperties(at).GetFlags() & 2) != 0;
        controls[k]->SetDragDropID(modulated ? FxDestination(s, k == 1) : Strova::Key());
    }
}

bool VoiceFxView::VoiceFx::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown && !RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
    {
        if (&source == slotPower.Get())
            ToggleSlotBypass();
        else if (&source.GetParent() == sideBar.Get())
        {
            // Counting the siblings ahead of the clicked button gives the property's bit number.
            // If it is not found, 255 is passed, which flips no bit in ToggleProperty.
            u32 at = 0;
            RAZ::Core::Object* o = sideBar->GetFirstChild();
            while (o && o != &source)
            {
                o = o->GetNextSibling();
                ++at;
            }
            ToggleProperty(o ? u8(at) : u8(255));
        }
        return true;
    }
    if (!view.m_selection) return false;
    if (&source != slotList.Get())
    {
        if (&source == pulldown.Get())
            if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
            {
                OnOpenMenu(*menu);
                return true;
            }
        return false;
    }
    if (message.key == RAZ::Keys::kListSelect)
    {
        view.SetSlot(u8(std::min<u32>(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0), 3)));
        // Choosing a slot changes only the view's state, not the component's count, so Watch is
        // called again to make the update below redraw.
        if (Group* focus = view.GetFocusGroup()) Watch(focus->voiceFx.Get());
        Update();
        return true;
    }
    if (message.key == RAZ::kListReorder)
    {
        // The list sends its stage as a transaction value, not a number.
        if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionCancel) != RAZ::kTransactionEnd)
            return true;
        // Only the drop gets this far. The current slot then follows the moved one, so the page
        // goes on showing the same effect.
        const u32 from = RAZ::ReadArgument<u32>(message, RAZ::kFromKey, 0), to = RAZ::ReadArgument<u32>(message, RAZ::kToKey, 0);
        Reorder(from, to);
        view.SetSlot(u8(std::min<u32>(to, 3)));
        Update();
        return true;
    }
    return false;
}

void VoiceFxView::VoiceFx::OnOpenMenu(RAZ::Menu& menu)
{
    if (!view.m_selection) return;
    // The menu's handlers may run after this page is gone, so they hold a weak reference and a
    // copy of the key.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    auto add = [&](const Effect& e) {
        const Strova::Key key = e.key;
        RAZ::SetEventHandlerVoid(menu.AddItem(Strova::MakeView(e.name), 0), RAZ::Keys::kMouseDown, [self, key] {
            if (self.IsAlive()) static_cast<VoiceFx&>(*self).SelectFx(key);
        });
    };
    // Separators after "None", "Notch", "HP24", "Frequency Shifter" and "BitDepth".
    for (u32 i = 0; i < 14; ++i)
    {
        add(kEffects[i]);
        if (i == 0 || i == 5 || i == 7 || i == 10 || i == 12) menu.AddSeparator();
    }
    if (Tessaline::CheckFeature(kStereoWidthFeature))
    {
        menu.AddSeparator();
        add(kEffects[14]);
    }
}

// Stores the effect switched on and with no property bits, as bits set for the previous type would
// be read against the new type's list. Unlike the toggles it does not pass over groups whose chain
// is too short for the slot.
void VoiceFxView::VoiceFx::SelectFx(Strova::Key key)
{
    const u32 s = view.GetSlot();
    Zove::Transaction transaction(view.m_selection.GetOwner(), Strova::MakeView(L"Set FX"));
    for (const auto& item : view.m_selection.GetSelection())
        if (auto* fx = FxOf(view.m_selection, *item)) Zove::VoiceFX::SetSlot(*fx, s, Slot{key, 1, 0});
}

// The focus group's switch decides for all: if it is on, the slot goes off in the other groups
// too, even where it was off already, so they end up alike. Type and properties stay each group's
// own, and shorter chains are passed over.
void VoiceFxView::VoiceFx::ToggleSlotBypass()
{
    Group* focus = view.GetFocusGroup();
    const u32 s = view.GetSlot();
    if (!focus || s >= focus->voiceFx->GetNumSlot()) return;
    const bool on = focus->voiceFx->GetSlot(s).enabled != 0;
    Zove::Transaction transaction(view.m_selection.GetOwner(), Strova::MakeView(L"Set FX"));
    for (const auto& item : view.m_selection.GetSelection())
    {
        auto* fx = FxOf(view.m_selection, *item);
        if (!fx || fx->GetNumSlot() <= s) continue;
        Slot slot = fx->GetSlot(s);
        slot.enabled = on ? 0 : 1;
        fx->SetSlot(s, slot);
    }
}

// Unlike ToggleSlotBypass this copies the focus group's whole slot, type and switch included, to
// each selected group whose chain reaches that far. Properties 1 with index 2 become 1 ^ 4 = 5; an
// index of 16 or more leaves the bits alone.
void VoiceFxView::VoiceFx::ToggleProperty(unsigned char index)
{
    Group* focus = view.GetFocusGroup();
    const u32 s = view.GetSlot();
    if (!focus || s >= focus->voiceFx->GetNumSlot()) return;
    Slot slot = focus->voiceFx->GetSlot(s);
    if (index < 16) slot.properties = u16(slot.properties ^ (1u << index));
    Zove::Transaction transaction(view.m_selection.GetOwner(), Strova::MakeView(L"Set FX"));
    for (const auto& item : view.m_selection.GetSelection())
    {
        auto* fx = FxOf(view.m_selection, *item);
        if (fx && fx->GetNumSlot() > s) fx->SetSlot(s, slot);
    }
}

void VoiceFxView::VoiceFx::ToggleBypass()
{
    Group* focus = view.GetFocusGroup();
    if (!focus) return;
    const bool on = !focus->voiceFx->Enabled();
    const WText name = Tessaline::GetBoolTransactionString(Text(L"FX"), on);
    Zove::Transaction transaction(view.m_selection.GetOwner(), name.GetView());
    for (const auto& item : view.m_selection.GetSelection())
        if (auto* fx = FxOf(view.m_selection, *item)) fx->Enable(on);
}

void VoiceFxView::VoiceFx::Reorder(unsigned from, unsigned to)
{
    // The transaction encloses the loop, so the moves in all groups form one undo step.
    Zove::Transaction transaction(view.m_selection.GetOwner(), Strova::MakeView(L"Reorder FX"));
    for (Group* g : GetSelectedGroups(view.m_selection))
        Reorder(*g, from, to);
}

// Moves one slot along with its two parameter values and the connections that modulate them. The
// slot ends at index to, and those between shift by one: A, B, C with from 0 and to 2 becomes B,
// C, A. Indices above 3 or a group without a parameter page leave everything untouched.
void VoiceFxView::VoiceFx::Reorder(Group& group, unsigned from, unsigned to)
{
    if (from > 3 || to > 3) return;
    Zove::VoiceFX::Component& fx = *group.voiceFx;
    Zove::Matrix::Component& matrix = *group.matrix;
    Zove::Param::Component& parameters = *group.parameters;
    const u32 first = fx.GetPageBase();
    if (first == Zove::VoiceFX::Component::kNoPage) return;
    // Eight edits cover the two parameters of all four slots. They are opened before the values
    // are written and held until the method returns, because SetValueMT below goes straight to the
    // storage.
    Strova::Array<Strova::Reference<Zove::Param::Component::Transaction, false>> edits;
    for (u32 i = 0; i < 8; ++i)
        edits.Push(Strova::Reference<Zove::Param::Component::Transaction, false>(
            new (Strova::Detail::Heap()) Zove::Param::Component::Transaction(parameters, first + i, false)));
    // Both positions must exist before the list is built. Dropping slot 0 of a two-slot chain at 2
    // makes the length 2 + 1 = 3; a longer chain is never cut.
    if (fx.GetNumSlot() < std::max(from, to) + 1) fx.SetNumSlot(std::max(from, to) + 1);
    struct Entry
    {
        u32 before;
        Slot slot;
        DSP::Integral32 a, b;
    };
    const Zove::Param::Allocation& storage = parameters.GetStorage();
    Strova::Array<Entry> entries;
    // All slots and values are read before the first is written back, since the writes go over the
    // same places.
    for (u32 k = 0; k < fx.GetNumSlot(); ++k)
        entries.Push(Entry{k, fx.GetSlot(k), storage.GetValue(first + 2 * k), storage.GetValue(first + 2 * k + 1)});
    const Entry moved = entries[from];
    entries.Remove(from);
    entries.Insert(to, moved);
    for (u32 k = 0; k < entries.GetSize(); ++k)
    {
        fx.SetSlot(k, entries[k].slot);
        storage.SetValueMT(first + 2 * k, entries[k].a);
        storage.SetValueMT(first + 2 * k + 1, entries[k].b);
    }
    // Destination i belongs to slot i / 2 and to its parameter i % 2. When slot 0 has gone to 2, a
    // connection to kDstFX[1] is pointed at kDstFX[5]; connections of slots that kept their place
    // are not written. The comparison uses a copy, so a rewritten connection is not moved a second
    // time.
    for (u32 c = 0; c < matrix.GetNumConnection(); ++c)
    {
        const Zove::Matrix::Connection connection = matrix.GetConnection(c);
        for (u32 i = 0; i < 8; ++i)
        {
            if (connection.dest != kDstFX[i]) continue;
            for (u32 p = 0; p < entries.GetSize(); ++p)
                if (entries[p].before == i / 2 && p != i / 2)
                {
                    const auto record = matrix.Begin(c);
                    Zove::Matrix::Connection rewritten = connection;
                    rewritten.dest = kDstFX[2 * p + i % 2];
                    matrix.SetConnection(*record, rewritten);
                }
            break;
        }
    }
}

// ---- the Aux page ----

VoiceFxView::Sends::Sends(VoiceFxView& owner) : view(owner), power(Make<RAZ::Button>())
{
    SetAxis(false, false, false, false);
    for (u32 i = 0; i < 2; ++i)
    {
        strips[i] = new (Strova::Detail::Heap()) Strip(view, i);
        Flow(*strips[i], *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    }
    strips[1]->SetState(Strova::Key("last"), 0);
}

VoiceFxView::Sends::~Sends()
{
    for (auto& s : strips)
        s->Detach();
}

void VoiceFxView::Sends::ApplyStyle(const Private::CStyle& style)
{
    power->SetStyle(*style.power);
    for (auto& s : strips)
        s->ApplyStyle(style);
}

// The view supplies watched and lastSeen when the selection changes. Without a focus group the
// level controls are released from the parameters they were showing.
void VoiceFxView::Sends::OnUpdate()
{
    Group* focus = view.GetFocusGroup();
    if (!view.m_selection || !focus)
    {
        for (auto& s : strips)
            s->level->Disconnect();
        return;
    }
    if (!watched || watched->GetChangeCount() == lastSeen) return;
    lastSeen = watched->GetChangeCount();
    const bool on = focus->AuxesEnabled();
    power->Select(on);
    for (auto& s : strips)
        s->Connect(*focus, on);
}

void VoiceFxView::Sends::ToggleBypass()
{
    Group* focus = view.GetFocusGroup();
    if (!focus) return;
    const bool on = !focus->AuxesEnabled();
    const WText name = Tessaline::GetBoolTransactionString(Text(L"Aux"), on);
    Zove::Transaction transaction(view.m_selection.GetOwner(), name.GetView());
    for (Group* g : GetSelectedGroups(view.m_selection))
        g->EnableAuxes(on);
}

VoiceFxView::Sends::Strip::Strip(VoiceFxView& owner, u32 i)
    : view(owner),
      index(i),
      caption(Make<RAZ::Object>()),
      holder(Make<RAZ::Object>()),
      footer(Make<RAZ::Object>()),
      level(Make<Tessaline::Control>()),
      enable(Make<RAZ::Button>()),
      output(Make<RAZ::Popup>())
{
    SetAxis(true, false, false, false);
    WText text = Text(L"SEND ");
    text.Push(wchar_t(L'1' + i));
    RAZ::SetText(*caption, text);
    Flow(*caption, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Flow(*holder, *this, RAZ::kOrientationFit, RAZ::kOrientationFit);
    level->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    level->SetParent(*holder);
    Flow(*footer, *this, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Flow(*enable, *footer, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Flow(*output, *footer, RAZ::kOrientationFit, RAZ::kOrientationFit);
}

VoiceFxView::Sends::Strip::~Strip()
{
    caption->Detach();
    holder->Detach();
    footer->Detach();
}

void VoiceFxView::Sends::Strip::ApplyStyle(const Private::CStyle& style)
{
    SetStyle(*style.send);
    caption->SetStyle(*style.sendLabel);
    level->SetStyle(*style.control);
    footer->SetStyle(*style.footer);
    enable->SetStyle(*style.enable);
    output->SetStyle(*style.pulldown);
}

// The low byte of the aux word is the send's switch and the high byte its bus: 0x0101 means on, to
// outputs 3+4. The enable button shows the send's own switch, while the rest is live only if the
// page's switch is on too.
void VoiceFxView::Sends::Strip::Connect(Group& focus, bool auxesOn)
{
    const u16 aux = focus.GetAux(u8(index));
    const bool on = (aux & 0xFF) != 0;
    enable->Select(on);
    level->Connect(*focus.parameters, 4 + index, view.m_selection);
    level->Enable(on && auxesOn);
    output->Activate(on && auxesOn);
    caption->Activate(on && auxesOn);
    RAZ::SetText(*output, WText(GetOutputLabel(aux >> 8)));
}

// The focus group's switch sets the direction for all, and each group's own bus is passed back in
// so that it is kept.
void VoiceFxView::Sends::Strip::ToggleEnable(Group& focus)
{
    const bool on = (focus.GetAux(u8(index)) & 0xFF) == 0;
    WText name = Text(L"Send ");
    name.Push(wchar_t(L'1' + index));
    Zove::Transaction transaction(view.m_selection.GetOwner(), Tessaline::GetBoolTransactionString(name, on).GetView());
    for (Group* g : GetSelectedGroups(view.m_selection))
        g->SetAux(u8(index), on, u8(g->GetAux(u8(index)) >> 8));
}

// The counterpart of ToggleEnable: the bus becomes the same in all selected groups, and each keeps
// its own on or off.
void VoiceFxView::Sends::Strip::SelectOutput(u8 bus)
{
    WText name = Text(L"Set Send ");
    name.Push(wchar_t(L'1' + index));
    name.Push(Strova::MakeView(L" Output "));
    name.Push(GetOutputLabel(bus));
    Zove::Transaction transaction(view.m_selection.GetOwner(), name.GetView());
    for (Group* g : GetSelectedGroups(view.m_selection))
        g->SetAux(u8(index), (g->GetAux(u8(index)) & 0xFF) != 0, bus);
}

bool VoiceFxView::Sends::Strip::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Group* focus = view.GetFocusGroup();
    if (!view.m_selection || !focus) return false;
    if (message.key == RAZ::Keys::kMouseDown && !RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
    {
        if (&source == enable.Get()) ToggleEnable(*focus);
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        // An output count of 0 still offers bus 0, so the menu is never empty. The bus number
        // doubles as the item's ID, which the handler below reads back.
        const u32 buses = static_cast<const ComponentImpl&>(focus->component).numOutputs;
        for (u32 b = 0; b < std::max<u32>(buses, 1); ++b)
            menu->AddItem(GetOutputLabel(b), 0).SetID(Strova::Key(b));
        // The strip may be gone by the time an item is picked, so the handler holds it weakly and
        // does nothing without a live strip and an item.
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::SetEventHandler(*menu, RAZ::Keys::kMenuSelect, [self](RAZ::Object&, RAZ::Msg& selected) {
            RAZ::Object* item = RAZ::GetEventItem(selected);
            if (item && self.IsAlive()) static_cast<Strip&>(*self).SelectOutput(u8(item->GetID().value));
            return true;
        });
        return true;
    }
    return false;
}
} // namespace SamplerV3
