/*
 * Builds and runs a two-tab editor that displays the focused group and writes to the whole
 * selection. Signals from the selection and the engine lead to UpdateFromNotice; the view's
 * OnUpdate points both pages at the focus when the selection has changed, and a page then
 * refreshes its widgets if the change count of its watched component differs from the one last
 * seen. Clicks, list moves and menu choices go the other way, through OnMessage into methods that
 * open a Zove::Transaction and loop over the selected groups. Those methods leave the widgets
 * alone, which catch up on a later update. Tab and slot live in the view's state bytes, and the FX
 * page shares the slot byte by reference.
 */
#include "app/sampler/voice_fx_view.h"
#include "app/sampler/targets.h"
#include "app/ui/value_display.h"
#include "app/utilities.h"
#include "engine/registrations.h"
#include "sampler/component.h"
#include "strova/glx/scenes.h"
#include "strova/glx/poti.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"
#include "zove/voice_fx.h"

#include <algorithm>
#include <initializer_list>

namespace Sampler
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using Zove::VoiceFX::Slot;


// Declared in the public part of the header because the registration code at the end, which is no
// member of the view, has to name CStyle.
struct VoiceFxView::Private
{
    // The child styles both pages need, looked up by name once per style and kept on that style.
    // The pointers are borrowed from the style tree, so they are good for as long as that tree is.
    class CStyle : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        explicit CStyle(const RAZ::Style& style)
        {
            m_class = &kObjectType;
            const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
            // The null-instance style goes in as the fallback. Nested lookups such as header, then
            // Power, dereference the result at once, so they rely on getting that instance rather
            // than a null pointer for a missing name.
            auto child = [null](const RAZ::Style& s, const char* id) { return s.QueryChildByID(Key(std::string_view(id)), null); };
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
        // Asks the style for a CStyle stored under this address and makes one on the first call.
        // Storing it is a cache fill behind a const interface, hence the const_cast; later calls
        // with the same style take the early return.
        static const CStyle& Of(const RAZ::Style& style)
        {
            const Strova::Address address(Strova::Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
            Strova::Object* found = nullptr;
            style.OnQueryObject(address, found);
            if (found) return static_cast<const CStyle&>(*found);
            auto* made = new (*Strova::Detail::kStandardAllocator) CStyle(style);
            const_cast<RAZ::Style&>(style).OnStoreObject(address, Reference<Strova::Object>(made));
            return *made;
        }

        const RAZ::Style *power, *slots, *slotItem, *send, *sendLabel, *sideBar, *property, *control, *footer, *enable,
            *pulldown;
    };

    // Styles the fixed widgets and the property buttons that exist now. The property style is also
    // remembered in the page, because OnUpdate throws those buttons away and makes new ones that
    // must look the same.
    static void ApplyStyle(VoiceFx& page, const CStyle& s)
    {
        page.power.SetStyle(*s.power);
        page.slotRow.SetStyle(*s.slots);
        for (RAZ::Button& b : page.slotButtons)
            b.SetStyle(*s.slotItem);
        page.propertyColumn.SetStyle(*s.sideBar);
        page.propertyStyle = s.property;
        // The cast holds because OnUpdate puts nothing but RAZ::Button objects into this column.
        for (RAZ::Core::Object* o = page.propertyColumn.GetFirstChild(); o; o = o->GetNextSibling())
            static_cast<RAZ::Object&>(*o).SetStyle(*s.property);
        for (Tessaline::Control& c : page.controls)
            c.SetStyle(*s.control);
        page.footer.SetStyle(*s.footer);
        page.slotPower.SetStyle(*s.enable);
        page.typePopup.SetStyle(*s.pulldown);
    }

    static void ApplyStyle(Sends& page, const CStyle& s)
    {
        page.power.SetStyle(*s.power);
        for (Sends::Strip& strip : page.strips)
        {
            strip.SetStyle(*s.send);
            strip.label.SetStyle(*s.sendLabel);
            strip.level.SetStyle(*s.control);
            strip.footer.SetStyle(*s.footer);
            strip.enable.SetStyle(*s.enable);
            strip.output.SetStyle(*s.pulldown);
        }
    }

    // Runs the edit in one transaction when the selection holds a group.
    template <class F> static void Edit(Selection& selection, Strova::ArrayViewOfType<const wchar_t> label, F&& edit)
    {
        // Checked before the transaction is opened, so a call without a focused group adds no
        // empty step. The transaction stays open until the callback has returned, which puts all
        // changes made inside it into one step.
        Group* focus = selection.GetFocusGroup();
        if (!focus) return;
        Zove::Transaction step(selection.GetEngine(), label);
        edit(*focus);
    }

    // Relies on every selected item being a Group, as the cast is unchecked. It opens no
    // transaction itself; callers do that first.
    template <class F> static void EachSelected(Selection& selection, F&& f)
    {
        for (const Reference<Strova::Object>& item : selection.GetSelection())
            f(static_cast<Group&>(*item.GetObject()));
    }
};

const Strova::ObjectClass VoiceFxView::Private::CStyle::kObjectType(
    &Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<VoiceFxView::Private::CStyle>::value,
    "Sampler::VoiceFxView::Private::CStyle", Key("Sampler::VoiceFxView::Private::CStyle"));

namespace
{
// Marks an empty slot: OnUpdate compares slot types with it, and the "None" menu entry writes it.
const Strova::Key kNoType{5381u};

bool IsLeftClick(const RAZ::Msg& message)
{
    // A mouse-down message that carries no right-button argument counts as a left click, since the
    // default is false.
    return message.key == RAZ::Keys::kMouseDown && !RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false);
}

void Attach(RAZ::Object& child, RAZ::Object& parent, u8 positioning, u8 horizontal, u8 vertical)
{
    child.SetAlignment(positioning, horizontal, vertical);
    child.SetParent(parent);
}

// Members leave their parent before they are destroyed, in the order given.
void DetachAll(std::initializer_list<RAZ::Object*> objects)
{
    for (RAZ::Object* o : objects)
        o->Detach();
}

WText SlotName(u32 slot)
{
    // Adds a single digit, so it suits the slots 0 to 3: slot 0 gives "FX1", slot 3 gives "FX4".
    WText text(L"FX");
    text.Push(static_cast<wchar_t>(L'1' + slot));
    return text;
}

// The text of kDragDropID for the slot and parameter: "FX1-A" .. "FX4-B".
WText DragDropText(u32 slot, u32 parameter)
{
    // The template's layout matters here: character 2 is the slot digit and character 4 the
    // parameter letter. Slot 2 with parameter 1 turns "FX1-A" into "FX3-B".
    WText text(VoiceFxView::VoiceFx::kDragDropID);
    text[2] = static_cast<wchar_t>(L'1' + slot);
    text[4] = static_cast<wchar_t>(L'A' + parameter);
    return text;
}

// Index of the first of eight consecutive parameters, two per slot: slot s uses base + 2s and base
// + 2s + 1. The result can be kNoPage, which Reorder tests for.
u32 FxParameterBase(const Group& group) { return group.voiceFx->GetPageBase(); }

} // namespace

// ---- the view ----

VoiceFxView::VoiceFxView(Selection& selection_, Tessaline::HintFile& hintFile)
    : selection(&selection_), seenSelection(selection_.GetChangeCounter() - 1), hints(hintFile)
{
    // The editor waits in the root view's cache out of the window while its engine is edited
    // elsewhere (undo, macros, automation): one waiting update, not a change marked each time.
    auto update = Strova::SignalListener<u32>::template FnOfType<void(u32)>([this](u32) { UpdateFromNotice(); });
    // One callback serves both signals and ignores the value sent. What has really changed is
    // worked out in OnUpdate from the counters.
    selectionListener = update;
    engineListener = update;
    selectionListener.Connect(selection->GetSignal());
    engineListener.Connect(selection->GetEngine().GetMetaData().GetSignal());
    // The page gets a reference to state[1], so a slot chosen there is at once what Encode saves
    // and GetCurrentSlot returns.
    fxPage = Reference<VoiceFx, false>(new (*Strova::Detail::kStandardAllocator) VoiceFx(*this, state[1]));
    auxPage = Reference<Sends, false>(new (*Strova::Detail::kStandardAllocator) Sends(*this));
    // The order of these two calls fixes the tab numbers, 0 for FX and 1 for Aux, that state[0]
    // and the "Select" handler use.
    AddItem(MakeView(L"FX"), *fxPage);
    AddItem(MakeView(L"Aux"), *auxPage);
    // Just one page's power button sits in the tab bar at a time. FX comes first to match the
    // initial state[0] of 0; the "Select" handler swaps them.
    fxPage->power.SetAlignment(RAZ::kPositioningFloat, 2, 3);
    fxPage->power.SetParent(*tabBar);
    Update();
}

VoiceFxView::~VoiceFxView()
{
    // The power buttons are members of the pages but hang in the tab bar, so they are taken out
    // before the items are cleared and the pages go away.
    fxPage->power.Detach();
    auxPage->power.Detach();
    Clear();
}

void VoiceFxView::Reset()
{
    std::fill(std::begin(state), std::end(state), u8(0));
    Update();
}

void VoiceFxView::Encode(Strova::Data::Encoder& encoder) const
{
    // Tab 1 with slot 2 gives 0x00000201, or 513. The last byte is widened to u32 first because a
    // u8 is promoted to int, and shifting a value of 128 or more by 24 would run into the sign
    // bit.
    encoder.Append(static_cast<u32>(state[0] | (state[1] << 8) | (state[2] << 16) | (u32(state[3]) << 24)));
}

void VoiceFxView::Decode(Strova::Data::Decoder& decoder)
{
    // Reverses Encode byte by byte: 513 gives state[0] = 1 and state[1] = 2. The bytes are written
    // into the existing array, so the FX page's reference to its slot remains valid.
    const u32 word = decoder.Read<u32>();
    for (u32 i = 0; i < 4; ++i)
        state[i] = static_cast<u8>(word >> (8 * i));
    Update();
}

void VoiceFxView::OnSetStyle(const RAZ::Style& style)
{
    TabGroup::OnSetStyle(style);
    // Both pages share the one CStyle cached on this style.
    const Private::CStyle& s = Private::CStyle::Of(style);
    Private::ApplyStyle(*fxPage, s);
    Private::ApplyStyle(*auxPage, s);
}

void VoiceFxView::OnUpdate()
{
    pages->SetIndex(state[0]);
    // While nothing is selected the counter is left unseen, so the pages are pointed at a group as
    // soon as there is one. The constructor starts seenSelection one behind the real counter,
    // which makes the first update with a selection count as a change.
    if (selection->GetSize() && selection->GetChangeCounter() != seenSelection)
    {
        seenSelection = selection->GetChangeCounter();
        Group* focus = selection->GetFocusGroup();
        fxPage->Watch(focus);
        auxPage->Watch(focus);
    }
    // Runs even if the selection is unchanged, because the watched components may have been
    // edited. The pages compare change counts themselves and return early when there is nothing to
    // do.
    fxPage->Update();
    auxPage->Update();
}

bool VoiceFxView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (IsLeftClick(message))
    {
        // The power buttons are children of the tab bar and not of their pages, so their clicks
        // are handled here and passed on by hand.
        if (&source == &fxPage->power)
        {
            fxPage->ToggleBypass();
            return true;
        }
        if (&source == &auxPage->power)
        {
            auxPage->ToggleBypass();
            return true;
        }
    }
    if (&source == pages.Get() && message.key == Key("Select"))
    {
        // A message without an index yields 0xFFFFFFFF, which fails the range test below and
        // leaves tab and buttons as they are.
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        if (index < 2)
        {
            RAZ::Button& shown = index == 0 ? fxPage->power : auxPage->power;
            RAZ::Button& hidden = index == 0 ? auxPage->power : fxPage->power;
            // The old button leaves before the new one enters, so the two never share the floating
            // place in the bar. The message is not consumed; it still goes on to TabGroup below.
            hidden.Detach();
            shown.SetAlignment(RAZ::kPositioningFloat, 2, 3);
            shown.SetParent(*tabBar);
            state[0] = static_cast<u8>(index);
        }
    }
    return TabGroup::OnMessage(source, message);
}

// ---- the FX page ----

VoiceFxView::VoiceFx::VoiceFx(VoiceFxView& owner, u8& currentSlot)
    : view(owner), slot(currentSlot), propertyStyle(Strova::Detail::NullInstance<RAZ::Style>::instance)
{
    // Builds three stacked parts: the slot row, the body with the property column beside the two
    // controls, and the footer with slot power and type popup. The power button gets a hint but no
    // parent, since the view places it in the tab bar. The null-instance propertyStyle lets
    // OnUpdate dereference it before any style has been applied.
    SetAxis(true, false, false, false);
    Tessaline::HintFile& hints = view.hints;
    Tessaline::SetHint(power, hints, Key("FxEnable"));
    Attach(slotRow, *this, RAZ::kPositioningInline, 0, 3);
    slotList.SetAxis(false, false, false, false);
    Attach(slotList, slotRow, RAZ::kPositioningFloat, 1, 1);
    Tessaline::SetHint(slotList, hints, Key("FxSlots"));
    for (RAZ::Button& b : slotButtons)
        Attach(b, slotList, RAZ::kPositioningInline, 0, 3);
    Attach(body, *this, RAZ::kPositioningInline, 3, 3);
    propertyColumn.SetAxis(true, false, false, false);
    Attach(propertyColumn, body, RAZ::kPositioningInline, 0, 3);
    Attach(holder, body, RAZ::kPositioningInline, 3, 3);
    Attach(controlArea, holder, RAZ::kPositioningFloat, 1, 1);
    for (Tessaline::Control& c : controls)
        Attach(c, controlArea, RAZ::kPositioningInline, 0, 3);
    Attach(footer, *this, RAZ::kPositioningInline, 0, 3);
    Attach(slotPower, footer, RAZ::kPositioningInline, 0, 3);
    Tessaline::SetHint(slotPower, hints, Key("FxPower"));
    Attach(typePopup, footer, RAZ::kPositioningInline, 3, 3);
    Tessaline::SetHint(typePopup, hints, Key("FxMenu"));
}

VoiceFxView::VoiceFx::~VoiceFx()
{
    // The property buttons are created on the heap and have no member naming them, so the column
    // is emptied as a whole. The widgets detached below are members and go children first, then
    // their containers.
    propertyColumn.Clear();
    DetachAll({&typePopup, &slotPower, &footer, &controls[1], &controls[0], &controlArea, &holder, &propertyColumn, &body,
               &slotButtons[3], &slotButtons[2], &slotButtons[1], &slotButtons[0], &slotList, &slotRow, &power});
}

void VoiceFxView::VoiceFx::Watch(Group* focus)
{
    watched = focus ? Reference<Zove::Component, false>(focus->voiceFx.Get()) : Reference<Zove::Component, false>();
    // One less than the current count can never equal it, so the next OnUpdate rebuilds. A count
    // of 0 wraps to the largest u32, which still differs. Without a focus, watched becomes null
    // and OnUpdate has nothing to compare.
    if (!watched.IsNull()) seen = watched->GetChangeCount() - 1;
}

void VoiceFxView::VoiceFx::OnUpdate()
{
    Selection& selection = view.GetSelection();
    Group* focus = selection.GetFocusGroup();
    if (!focus)
    {
        const wchar_t* names[2] = {L"X", L"Y"};
        for (u32 i = 0; i < 2; ++i)
        {
            // The control clears its label when it rebuilds unbound (its first update too):
            // rebuild it first.
            controls[i].Disconnect();
            RAZ::Detail::UpdateNow(controls[i]);
            RAZ::SetText(controls[i], WText(names[i]));
        }
        // Both come back in the rebuild further down, which runs once a group is in focus because
        // the view has then called Watch again.
        RAZ::Enable(slotPower, false);
        RAZ::Enable(typePopup, false);
        return;
    }
    if (watched.IsNull() || watched->GetChangeCount() == seen) return;
    // Noted before the rebuild, so a change that arrives while the widgets are being filled still
    // shows up as a difference next time.
    seen = watched->GetChangeCount();

    const Zove::VoiceFX::Component& fx = *focus->voiceFx;
    const Zove::VoiceFX::Map& map = fx.GetMap();
    RAZ::Select(power, fx.Enabled());
    for (u32 i = 0; i < 4; ++i)
    {
        const Slot s = Zove::VoiceFX::GetSlot(fx, i);
        RAZ::Button& b = slotButtons[i];
        const bool empty = s.type == kNoType;
        b.Activate(!empty);
        RAZ::SetText(b, empty ? SlotName(i) : WText(map.GetTypeByID(s.type).shortCode));
        // All four are deselected here and the current one is selected after the loop, so no
        // highlight is left behind when the slot changes.
        RAZ::Select(b, false);
        // Raising the buttons in turn, slot 0 first, leaves them stacked in slot order whatever
        // their order was before.
        b.SendTop();
    }
    // The slot may come from a decoded state byte, so it is checked before it indexes the four
    // buttons.
    if (slot < 4) RAZ::Select(slotButtons[slot], true);

    const Slot current = Zove::VoiceFX::GetSlot(fx, slot);
    const Zove::VoiceFX::Type& type = map.GetTypeByID(current.type);
    // The number of properties depends on the effect type, so the buttons are made anew. Button p
    // stands for bit p of the mask: properties of 5 (binary 101) lights buttons 0 and 2. OnMessage
    // derives the bit from the button's place among its siblings, so nothing else may be put into
    // this column.
    propertyColumn.Clear();
    for (u32 p = 0; p < type.propertyNames.GetSize(); ++p)
    {
        auto* toggle = new (*Strova::Detail::kStandardAllocator) RAZ::Button(WText(type.propertyNames[p]));
        toggle->SetStyle(*propertyStyle);
        RAZ::SetTextClip(*toggle, 0);
        RAZ::Select(*toggle, ((current.properties >> p) & 1) != 0);
        Attach(*toggle, propertyColumn, RAZ::kPositioningInline, 0, 3);
    }
    RAZ::Enable(slotPower, current.type.value != 0);
    RAZ::Select(slotPower, current.enabled != 0);
    RAZ::SetText(typePopup, WText(type.name));
    // An effect is heard as active only if both the page-wide switch and the slot's own switch are
    // on; this drives the dimming of popup and controls.
    const bool active = fx.Enabled() && current.enabled != 0;
    // Takes the mouse back after an empty selection; inactive only dims it, the type stays choosable.
    typePopup.EnableMouse(true, false);
    typePopup.Activate(active);

    // Each slot owns two neighbouring parameters, so slot 2 binds its controls to page base + 4
    // and + 5.
    const u32 base = FxParameterBase(*focus) + 2 * slot;
    for (u32 i = 0; i < 2; ++i)
    {
        Tessaline::Control& c = controls[i];
        c.Connect(*focus->parameters, base + i, selection);
        c.Enable(active);
        const Zove::Param::Allocation& storage = focus->parameters->GetStorage();
        // The count is tested first, which keeps GetProperties from being asked for an index past
        // the storage. Parameters without the flag get an empty key instead of a drag and drop ID.
        const bool target = base + i < storage.GetCount() && (storage.GetProperties(base + i).GetFlags() & 2) != 0;
        const WText id = DragDropText(slot, i);
        // The ID is the Djb2 hash of the text from DragDropText, so it changes with the slot that
        // the control currently shows.
        c.SetDragDropID(target ? Key(Strova::Djb2(std::wstring_view(id.GetData(), id.GetSize()))) : Key());
    }
}

bool VoiceFxView::VoiceFx::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // Every left click that arrives here is consumed, whether or not it hit a toggle. This comes
    // before the selection test because the methods called do nothing without a focused group.
    if (IsLeftClick(message))
    {
        if (&source == &slotPower)
            ToggleSlotBypass();
        else if (&source.GetParent() == &propertyColumn)
        {
            // Counts siblings until the clicked button is met; that place is its bit number. 255
            // stands for not found and is turned away by ToggleProperty.
            u32 position = 255;
            u32 n = 0;
            for (RAZ::Core::Object* o = propertyColumn.GetFirstChild(); o; o = o->GetNextSibling(), ++n)
                if (o == &source) position = n;
            ToggleProperty(position);
        }
        return true;
    }
    Selection& selection = view.GetSelection();
    if (!selection.GetSize()) return false;
    if (&source == &slotList && message.key == RAZ::Keys::kListSelect)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        if (index < 4)
        {
            slot = static_cast<u8>(index);
            // Choosing a slot changes view state but not the component, so its change count stays
            // the same. Watch makes the count look new, and the Update below then shows the other
            // slot.
            Watch(selection.GetFocusGroup());
        }
        Update();
        return true;
    }
    if (&source == &slotList && message.key == RAZ::kListReorder)
    {
        // The data moves only when the drag ends. Earlier stages, a cancelled drag and a message
        // without a stage fall through to the Update.
        if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::kTransactionCancel) == RAZ::kTransactionEnd)
        {
            const u32 from = RAZ::ReadArgument<u32>(message, RAZ::kFromKey, 0);
            const u32 to = RAZ::ReadArgument<u32>(message, RAZ::kToKey, 0);
            if (from < 4 && to < 4)
            {
                Reorder(from, to);
                // The selection follows the dragged effect to its new place.
                slot = static_cast<u8>(to);
                Watch(selection.GetFocusGroup());
            }
        }
        Update();
        return true;
    }
    if (&source == &typePopup)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // The menu is filled at the moment it is requested, from the popup's message.
            OnOpenMenu(*menu);
            return true;
        }
    return false;
}

void VoiceFxView::VoiceFx::OnOpenMenu(RAZ::Menu& menu)
{
    Selection& selection = view.GetSelection();
    if (!selection.GetSize()) return;
    using namespace Tessaline::Engine;
    // An entry with null text stands for a separator in the loop below.
    const struct
    {
        const wchar_t* text;
        Key key;
    } entries[] = {{L"None", kNoType},          {nullptr, {}},          {L"Shape", kFxShape},  {nullptr, {}},
                   {L"LP", kFxLP12},            {L"BP", kFxBP12},       {L"HP", kFxHP12},      {L"Notch", kFxNotch12},
                   {nullptr, {}},               {L"LP24", kFxLP24},     {L"HP24", kFxHP24},    {nullptr, {}},
                   {L"AM", kFxAM},              {L"FM", kFxFM},         {L"Frequency Shifter", kFxFreqShifter},
                   {nullptr, {}},               {L"SampleRate", kFxSampleRate}, {L"BitDepth", kFxBitDepth},
                   {nullptr, {}},               {L"Chorus", kFxChorus}};
    // The handlers run when an item is clicked, and the page may have been destroyed by then. They
    // therefore hold a weak reference and test it before the cast.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    auto item = [&](const wchar_t* text, Key key)
    {
        RAZ::SetEventHandlerVoid(menu.AddItem(MakeView(text), 0), RAZ::Keys::kMouseDown,
                                 [self, key]()
                                 {
                                     if (self.IsAlive()) static_cast<VoiceFx&>(*self).SelectFx(key);
                                 });
    };
    for (const auto& e : entries)
        if (e.text)
            item(e.text, e.key);
        else
            menu.AddSeparator();
    if (Tessaline::CheckFeature(Key(1764271065u)))
    {
        menu.AddSeparator();
        // Kept out of the table because this entry and its separator depend on the feature check.
        item(L"Stereo Width", kFxStereoWidth);
    }
}

void VoiceFxView::VoiceFx::ToggleBypass()
{
    Selection& selection = view.GetSelection();
    Group* focus = selection.GetFocusGroup();
    if (!focus) return;
    // The focused group decides for all: if it is on and another selected group is off, both end
    // up off. The value is read before the edit starts because the step's label names the new
    // state.
    const bool on = focus->voiceFx->Enabled();
    Private::Edit(selection, Tessaline::GetBoolTransactionString(WText(L"FX"), !on).GetView(),
                  [&](Group&) { Private::EachSelected(selection, [on](Group& g) { g.voiceFx->Enable(!on); }); });
}

void VoiceFxView::VoiceFx::SelectFx(Key type)
{
    Selection& selection = view.GetSelection();
    // A copy, as slot is a reference into the view's state.
    const u32 at = slot;
    Private::Edit(selection, MakeView(L"Set FX"),
                  [&](Group&)
                  {
                      // Replaces the whole slot value, so no setting of the former effect carries
                      // over. "None" takes the same path with kNoType.
                      Private::EachSelected(selection, [&](Group& g)
                                            { Zove::VoiceFX::SetSlot(*g.voiceFx, at, Slot{type, 1, 0}); });
                  });
}

void VoiceFxView::VoiceFx::ToggleSlotBypass()
{
    Selection& selection = view.GetSelection();
    const u32 at = slot;
    Private::Edit(selection, MakeView(L"Set FX"),
                  [&](Group& focus)
                  {
                      if (at >= focus.voiceFx->GetNumSlot()) return;
                      // Read once from the focus before any group is written, since the focus is
                      // itself among the groups being changed. The ^ 1 turns 1 into 0 and 0 into
                      // 1.
                      const u8 enabled = focus.voiceFx->GetSlot(at).enabled;
                      Private::EachSelected(selection,
                                            [&](Group& g)
                                            {
                                                if (at >= g.voiceFx->GetNumSlot()) return;
                                                // Only the enable flag is made common: the slot is
                                                // read, changed and written back per group, so each
                                                // keeps its own type and properties. Groups with too
                                                // few slots are skipped.
                                                Slot s = g.voiceFx->GetSlot(at);
                                                s.enabled = static_cast<u8>(enabled ^ 1);
                                                g.voiceFx->SetSlot(at, s);
                                            });
                  });
}

void VoiceFxView::VoiceFx::ToggleProperty(u32 position)
{
    Selection& selection = view.GetSelection();
    // 16 is the width of the u16 mask.
    const u32 at = slot;
    // A toggle that cannot be found (255) or lies past the mask changes nothing.
    if (position >= 16) return;
    Private::Edit(selection, MakeView(L"Set FX"),
                  [&](Group& focus)
                  {
                      if (at >= focus.voiceFx->GetNumSlot()) return;
                      // Unlike ToggleSlotBypass, this copies the focused group's complete slot,
                      // type and enable flag included, to the others, because a property bit has
                      // meaning only together with its type. With properties 5 and position 1 the
                      // result is 5 ^ 2 = 7.
                      Slot s = focus.voiceFx->GetSlot(at);
                      s.properties = static_cast<u16>(s.properties ^ (1u << position));
                      Private::EachSelected(selection,
                                            [&](Group& g)
                                            {
                                                if (at < g.voiceFx->GetNumSlot()) g.voiceFx->SetSlot(at, s);
                                            });
                  });
}

void VoiceFxView::VoiceFx::Reorder(u32 from, u32 to)
{
    Selection& selection = view.GetSelection();
    Private::Edit(selection, MakeView(L"Reorder FX"),
                  [&](Group&) { Private::EachSelected(selection, [&](Group& g) { Reorder(g, from, to); }); });
}

// Works on one group and opens no Zove::Transaction; the overload above wraps the calls for the
// selection in one. It changes three things that must agree: slot values, their parameter pairs
// and the matrix destinations.
void VoiceFxView::VoiceFx::Reorder(Group& group, u32 from, u32 to)
{
    Zove::VoiceFX::Component& fx = *group.voiceFx;
    Zove::Matrix::Component& matrix = *group.matrix;
    const u32 n = FxParameterBase(group);
    Zove::Param::Component& parameters = *group.parameters;
    // Without a page, or with fewer than eight parameters from its base on, the group is left
    // untouched. The test stands before the first record is opened.
    if (n == Zove::VoiceFX::Component::kNoPage || n + 8 > parameters.GetStorage().GetCount()) return;
    // The parameters' records stay open to the end, closed last first, so undo restores them.
    Strova::Array<Reference<Zove::Param::Component::Transaction, false>> records;
    // One record for each of the eight parameters, opened before any value is written.
    for (u32 i = 0; i < 8; ++i)
        records.Push(Reference<Zove::Param::Component::Transaction, false>(
            new (*Strova::Detail::kStandardAllocator) Zove::Param::Component::Transaction(parameters, n + i, true)));
    // Both positions have to exist before the move. Dragging from 0 to 3 with two slots in use
    // grows the count to 4.
    if (fx.GetNumSlot() < std::max(from, to) + 1) fx.SetNumSlot(std::max(from, to) + 1);

    // A slot together with its two parameter values. The slot field keeps the original position,
    // which is how the matrix loop finds out where each slot went.
    struct Entry
    {
        u32 slot;
        Slot value;
        DSP::Integral32 a, b;
    };
    const Zove::Param::Allocation& storage = parameters.GetStorage();
    Strova::Array<Entry> entries;
    // Everything is copied out first. Writing straight into the slots would overwrite values that
    // a later slot still has to hand over.
    for (u32 k = 0; k < fx.GetNumSlot() && k < 4; ++k)
        entries.Push(Entry{k, fx.GetSlot(k), storage.GetValue(n + 2 * k), storage.GetValue(n + 2 * k + 1)});
    if (from < entries.GetSize() && to < entries.GetSize())
    {
        // A copy, since Remove takes the element out of the array. Moving 0 to 2 turns the order 0
        // 1 2 3 into 1 2 0 3, so the slots in between shift by one.
        const Entry moved = entries[from];
        entries.Remove(from);
        entries.Insert(to, moved);
    }
    // The place in the array is now the new slot number, and the values go back to that slot's
    // parameter pair.
    for (u32 l = 0; l < entries.GetSize(); ++l)
    {
        fx.SetSlot(l, entries[l].value);
        storage.SetValueMT(n + 2 * l, entries[l].a);
        storage.SetValueMT(n + 2 * l + 1, entries[l].b);
    }
    // Keeps modulation attached to the effect it was aimed at. In kDstFX, i / 2 is the slot and i
    // % 2 the parameter. After moving slot 0 to 2, a connection to entry 1 (slot 0, second
    // parameter) finds its slot at m = 2 and goes to entry 2 * 2 + 1 = 5.
    for (u32 c = 0; c < matrix.GetNumConnection(); ++c)
    {
        // A copy taken before the change: the loop keeps comparing the old destination, so a
        // re-pointed connection is not moved a second time. Connections to other targets match no
        // entry and stay as they are.
        const Zove::Matrix::Connection connection = matrix.GetConnection(c);
        for (u32 i = 0; i < 8; ++i)
        {
            if (connection.dest != kDstFX[i]) continue;
            for (u32 m = 0; m < entries.GetSize(); ++m)
                if (entries[m].slot == i / 2)
                {
                    // The record is opened before the connection is altered and handed to
                    // SetConnection.
                    Reference<Zove::Component::Record, false> record = matrix.Begin(c);
                    Zove::Matrix::Connection moved = connection;
                    moved.dest = kDstFX[2 * m + i % 2];
                    matrix.SetConnection(*record, moved);
                    break;
                }
            break;
        }
    }
    while (records.GetSize())
        records.Remove(records.GetSize() - 1);
}

// ---- the Aux page ----

VoiceFxView::Sends::Sends(VoiceFxView& owner) : view(owner), strips{{*this, 0}, {*this, 1}}
{
    for (Strip& strip : strips)
        Attach(strip, *this, RAZ::kPositioningInline, 3, 3);
    strips[1].SetState(Key("last"), 0);
}

VoiceFxView::Sends::~Sends()
{
    strips[1].Detach();
    strips[0].Detach();
    power.Detach();
}

void VoiceFxView::Sends::Watch(Group* focus)
{
    // Watches the group's property set, whereas the FX page watches the effects component.
    watched = focus ? Reference<Zove::Component, false>(focus->properties.Get()) : Reference<Zove::Component, false>();
    if (!watched.IsNull()) seen = watched->GetChangeCount() - 1;
}

void VoiceFxView::Sends::OnUpdate()
{
    Selection& selection = view.GetSelection();
    Group* focus = selection.GetFocusGroup();
    if (!focus)
    {
        // The level control is the one widget in a strip that is connected to a group's
        // parameters, so it is released when no group is in focus.
        for (Strip& strip : strips)
            strip.level.Disconnect();
        return;
    }
    if (watched.IsNull() || watched->GetChangeCount() == seen) return;
    seen = watched->GetChangeCount();
    const bool on = focus->AuxesEnabled();
    RAZ::Select(power, on);
    // The strips keep no copy of the group's values; everything they show is read again here.
    for (Strip& strip : strips)
        strip.Connect(selection, *focus, on);
}

void VoiceFxView::Sends::ToggleBypass()
{
    Selection& selection = view.GetSelection();
    Group* focus = selection.GetFocusGroup();
    if (!focus) return;
    // As on the FX page, the focused group's state is inverted and given to all selected groups,
    // so a mixed selection becomes uniform.
    const bool on = focus->AuxesEnabled();
    Private::Edit(selection, Tessaline::GetBoolTransactionString(WText(L"Aux"), !on).GetView(),
                  [&](Group&) { Private::EachSelected(selection, [on](Group& g) { g.EnableAuxes(!on); }); });
}

VoiceFxView::Sends::Strip::Strip(Sends& owner, u8 at)
    : page(owner), index(at), label(WText(at == 0 ? L"SEND 1" : L"SEND 2"), 0)
{
    SetAxis(true, false, false, false);
    Attach(label, *this, RAZ::kPositioningInline, 0, 0);
    Attach(levelArea, *this, RAZ::kPositioningInline, 0, 0);
    Attach(level, levelArea, RAZ::kPositioningFloat, 1, 1);
    // Across the strip: the output popup takes what the enable button leaves.
    Attach(footer, *this, RAZ::kPositioningInline, 0, 3);
    Attach(enable, footer, RAZ::kPositioningInline, 0, 3);
    Attach(output, footer, RAZ::kPositioningInline, 3, 3);
    output.EnableAutoFit(false, true, true);
}

VoiceFxView::Sends::Strip::~Strip()
{
    DetachAll({&output, &enable, &footer, &level, &levelArea, &label});
}

void VoiceFxView::Sends::Strip::Connect(Selection& selection, Group& focus, bool auxesEnabled)
{
    // The low byte says whether the send is on and the high byte is the output bus: 0x0301 means
    // on, bus 3.
    const u16 aux = focus.GetAux(index);
    const bool on = (aux & 0xFF) != 0;
    // Shows the send's own switch even while the auxes are bypassed; the bypass appears only as
    // dimming through active below.
    RAZ::Select(enable, on);
    // The send levels are parameters 4 and 5, so strip index 1 connects to 5.
    level.Connect(*focus.parameters, 4u + index, selection);
    const bool active = on && auxesEnabled;
    level.Enable(active);
    label.Activate(active);
    output.Activate(active);
    RAZ::SetText(output, WText(GetOutputLabel(aux >> 8)));
}

void VoiceFxView::Sends::Strip::ToggleEnable(Selection& selection, Group& focus)
{
    const bool on = (focus.GetAux(index) & 0xFF) != 0;
    WText name(L"Send ");
    name.Push(static_cast<wchar_t>(L'1' + index));
    Zove::Transaction step(selection.GetEngine(), Tessaline::GetBoolTransactionString(name, !on).GetView());
    // The new on state comes from the focus, but the bus is taken from each group, so differing
    // outputs survive the toggle.
    Private::EachSelected(selection, [&](Group& g) { g.SetAux(index, !on, static_cast<u8>(g.GetAux(index) >> 8)); });
}

void VoiceFxView::Sends::Strip::SelectOutput(Selection& selection, u8 bus)
{
    WText name(L"Set Send ");
    name.Push(static_cast<wchar_t>(L'1' + index));
    name.Push(MakeView(L" Output "));
    name.Push(GetOutputLabel(bus));
    Zove::Transaction step(selection.GetEngine(), name.GetView());
    // The mirror image of ToggleEnable: the bus is common to all, and the enable flag is read from
    // each group in turn.
    Private::EachSelected(selection, [&](Group& g) { g.SetAux(index, (g.GetAux(index) & 1) != 0, bus); });
}

bool VoiceFxView::Sends::Strip::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Selection& selection = page.view.GetSelection();
    Group* focus = selection.GetFocusGroup();
    if (!focus) return false;
    if (IsLeftClick(message))
    {
        if (&source == &enable) ToggleEnable(selection, *focus);
        // Left clicks stop here even when they miss the enable button.
        return true;
    }
    if (&source == &output)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            const u32 outputs = focus->component.outputs;
            // Items are added in bus order, so the index passed to the selection callback can be
            // used as the bus number.
            for (u32 i = 0; i < outputs; ++i)
                menu->AddItem(GetOutputLabel(i), 0);
            // The choice arrives later, when strip or selection may be gone, so both are held
            // weakly. The callback also checks that groups are still selected, because
            // SelectOutput opens its transaction without testing for that.
            Strova::Detail::WeakReference<Selection> held(selection);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [held, self](RAZ::Object&, u32 chosen)
                                 {
                                     if (self.IsAlive() && held.IsAlive() && held->GetSize())
                                         static_cast<Strip&>(*self).SelectOutput(*held, static_cast<u8>(chosen));
                                 });
            return true;
        }
    return false;
}
} // namespace Sampler

namespace Sampler
{
namespace
{
template <class T> Strova::u32 Take() { return Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<T>::value); }

// What the panels use, numbered once at start-up in this order so that the panels' stored
// objects, drags and styles find their types before the first panel is made.
struct Registrations
{
    // Runs during static initialisation through g_registrations below. Both arrays list the types
    // in the same order, so entry i of one belongs to entry i of the other; a new type has to be
    // added to both and the array sizes raised.
    Registrations()
    {
        indexes[0] = Take<VoiceFxView::Private::CStyle>();
        indexes[1] = Take<Tessaline::Control::DragSource>();
        indexes[2] = Take<Zove::Matrix::Component>();
        indexes[3] = Take<Zove::VoiceFX::Component>();
        indexes[4] = Take<Zove::Param::Component>();
        indexes[5] = Take<Zove::PropertySet>();
        indexes[6] = Take<RAZ::Button>();
        indexes[7] = Take<RAZ::Popup>();
        indexes[8] = Take<RAZ::Poti>();
        indexes[9] = Take<RAZ::DragEdit>();
        // Only addresses are taken here, which is valid even if an object defined in another
        // source file has not been constructed yet.
        records[0] = &VoiceFxView::Private::CStyle::kObjectType;
        records[1] = &Tessaline::Control::DragSource::kObjectType;
        records[2] = &Zove::Matrix::Component::kObjectType;
        records[3] = &Zove::VoiceFX::Component::kObjectType;
        records[4] = &Zove::Param::Component::kObjectType;
        records[5] = &Zove::PropertySet::kObjectType;
        records[6] = &RAZ::Button::kObjectType;
        records[7] = &RAZ::Popup::kObjectType;
        records[8] = &RAZ::Poti::kObjectType;
        records[9] = &RAZ::DragEdit::kObjectType;
    }
    Strova::u32 indexes[10];
    const Strova::ObjectClass* records[10];
} g_registrations;
} // namespace
} // namespace Sampler
