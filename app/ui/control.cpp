/*
 * Presents one component parameter as a labelled widget and carries the user's gestures back as
 * transactions. Connect, or a parameter object stored under "data", records a binding; OnUpdate
 * then builds the widget that suits the parameter's type, and the widget polls the value on its
 * clock. Gestures run through BeginEdit, PerformEdit and EndEdit, which share a MultiTransaction
 * stored on the control with one edit per target component. While a drag has an open edit, a new
 * binding to the same parameter definition waits in the pending fields until a later OnUpdate
 * applies it.
 */
#include "app/ui/control.h"

#include "app/ui/drag_manager.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/short_names.h"
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "engine/groups/morpher.h"
#include "engine/param_address.h"
#include "quib/kit/wizard.h"
#include "strova/core/object_of.h"
#include "strova/core/the.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/poti.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/widget_makers.h"
#include "strova/glx/widget_of.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/osx/keys.h"

#include <cmath>

namespace Tessaline
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using Zove::Param::Component;
using Zove::Param::Properties;
using Edit = Component::Transaction;
using Orientations = Tuple<u8, u8>;

// The constructor puts this descriptor into m_class, and it names RAZ::Object's descriptor as its
// parent.
const ObjectClass Control::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Control>::value, "Control",
                                       Key("Control"));
const ObjectClass Control::DragSource::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Control::DragSource>::value,
                                                   "DragSource", Key("DragSource"));
const ObjectClass Detail::ControlStyle::kObjectType(&Strova::Object::kObjectType,
                                                    &RunTimeTypeIndex<Detail::ControlStyle>::value, "ControlStyle",
                                                    Key("ControlStyle"));

namespace
{
// A widget measured wider than this leaves room for the parameter's full name; at 48 or less the
// label takes the short name.
constexpr float kLabelWidth = 48.0f;
// The base drag span of a knob, multiplied by the control's sensitivity: a factor of 0.5 gives 64
// units.
constexpr float kKnobUnits = 128.0f;
constexpr float kDragEditSensitivity = 4.0f;
constexpr Key kData{"data"};

// The edit in progress: one transaction per edited parameter, released last first.
class MultiTransaction final : public Strova::Object
{
public:
    ~MultiTransaction() override
    {
        // The test comes before the decrement, so two edits are released as 1 then 0, and an empty
        // array skips the loop without the unsigned index wrapping.
        for (u32 i = edits.GetSize(); i-- > 0;)
            edits[i] = nullptr;
    }
    Array<Reference<Edit, false>> edits;
};

// Type and empty key make one fixed address, so a control has room for a single open edit set.
Address MultiAddress() { return Address(Data::Detail::TypeIndexOf<MultiTransaction>(), Key()); }

// The stored edit, or a new empty one stored (so that a stage without a begin changes nothing).
MultiTransaction& OpenMulti(Control& c)
{
    Strova::Object* found = nullptr;
    c.OnQueryObject(MultiAddress(), found);
    if (found) return static_cast<MultiTransaction&>(*found);
    auto* made = new (*Strova::Detail::kStandardAllocator) MultiTransaction();
    // The base's store is named outright, so Control's override, which looks for a parameter to
    // bind, is not entered.
    c.RAZ::Object::OnStoreObject(MultiAddress(), Reference<Strova::Object>(made));
    return *made;
}

// True while the window's press is captured by the control's widget: the user is dragging it.
bool HoldsGesture(const Control& c)
{
    if (!c.IsBound() || !c.enabled || c.widget.IsNull()) return false;
    if (RAZ::Core::Window::Processor::self.state != 1 || !RAZ::Core::desktop) return false;
    // The walk climbs from the object under the mouse, so a press on a child inside the widget
    // counts as well. An object that is its own parent ends the loop.
    for (const RAZ::Core::Object* o = RAZ::Core::desktop->mouseOver.Get(); o && o != o->parent; o = o->parent)
        if (o == c.widget.Get()) return true;
    return false;
}

// The knob's value on every edited parameter; fine with Shift held.
void PerformKnob(Control& c, DSP::Integral32 value, bool fine)
{
    // When no begin came first, OpenMulti yields an empty list and the value goes nowhere.
    for (const Reference<Edit, false>& edit : OpenMulti(c).edits)
        edit->SetReal(value.AsFloat(), fine);
}
Address StyleCacheAddress() { return Address(Data::Detail::TypeIndexOf<Detail::ControlStyle>(), Key("CStyle")); }
Address LabelAddress() { return Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()); }

WText Wide(const wchar_t* text) { return WText(MakeView(text)); }

// Stands for "no component": IsBound compares against this address, so an unbound control still
// holds an object that can be dereferenced.
const Component& NullComponent() { return *Strova::Detail::NullInstance<Component>::instance; }

// The parameter shown in the value display of the main view above the object, if any.
void ShowParameter(RAZ::Object& from, const Engine::ParamRef& parameter)
{
    // Without shell hooks above the object, or without a value display, this does nothing.
    if (ShellHooks* hooks = FindShellHooks(from))
        if (ValueDisplay* display = hooks->GetValueDisplay()) display->Display(parameter);
}

const RAZ::Style& ProductChild(const char* id)
{
    // Until the product styles exist the shared null style is returned, so callers get a valid
    // reference either way.
    if (!styles) return *Strova::Detail::NullInstance<RAZ::Style>::instance;
    return *RAZ::Detail::ChildStyle(*styles->sheet, Key(std::string_view(id)));
}
const RAZ::Style& MenuStyle() { return styles ? *styles->menu : *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// The parameter's common ties to the widget: the value polled on the clock, the owner's
// value display on hover.
template <class W> class Wrapper : public W
{
public:
    template <class... A>
    Wrapper(Control& owner, const Engine::ParamRef& bound, A&&... arguments)
        : W(std::forward<A>(arguments)...), control(&owner), parameter(bound)
    {
        this->EnableOnClock(true);
    }

    void OnGetProperty2(Address address, void* value) override
    {
        if (address == Detail::ParamRefAddress())
        {
            *static_cast<const Engine::ParamRef**>(value) = &parameter;
            return;
        }
        W::OnGetProperty2(address, value);
    }
    void OnClock(float) override
    {
        // A binding held back by a press that ended without the gesture's end (its window gone).
        if (!control->pendingComponent.IsNull() && !HoldsGesture(*control)) control->Update();
        // The raw bits are compared, so the check serves reals and integers alike. cached starts
        // with all bits set, so the first tick refreshes the widget unless the value has just that
        // pattern; OnUpdate has updated a new widget by then anyway.
        const u32 now = parameter.GetValue().bits;
        if (now == cached) return;
        cached = now;
        this->Update();
    }
    void OnMouseEnter() override
    {
        W::OnMouseEnter();
        ShowParameter(*this, parameter);
    }

    // The gesture's stages from the widget's own value transactions.
    // A knob sets reals quantised to the step unless fine; a drag field sets its integer.
    void OnStage(RAZ::Transaction stage, DSP::Integral32 value, bool knob, bool fine)
    {
        // The default case takes whatever is neither begin nor perform as the end of the gesture
        // and closes the edit. The value display is refreshed last, so it shows the state after
        // the stage.
        switch (stage)
        {
        case RAZ::kTransactionBegin:
            control->BeginEdit();
            break;
        case RAZ::kTransactionPerform:
            if (knob)
                PerformKnob(*control, value, fine);
            else
                control->PerformEdit(value);
            break;
        default:
            control->EndEdit();
            break;
        }
        ShowParameter(*this, parameter);
    }

    // A bare back pointer, since the control holds the widget and a counted reference here would
    // keep both alive in a cycle.
    Control* control;
    // Held by value, because OnUpdate builds the widget from a local ParamRef.
    Engine::ParamRef parameter;
    u32 cached = 0xFFFFFFFFu;
};

class PotiWrapper final : public Wrapper<RAZ::Poti>
{
public:
    PotiWrapper(Control& owner, const Engine::ParamRef& bound) : Wrapper(owner, bound, Key()) {}

    virtual void SetSensitivity(float units) { RAZ::Poti::SetSensitivity(units); }
    void OnUpdate() override { SetValue(parameter.GetValue().AsFloat()); }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (&source != this || message.key != RAZ::Keys::kTransaction) return Poti::OnMessage(source, message);
        const bool fine = (System::GetModifierKeys() & System::kModifierShift) != 0;
        // The knob's float travels inside an Integral32 and is read back with AsFloat in
        // PerformKnob. Shift is sampled per message, so fine mode can change in the middle of a
        // drag.
        OnStage(RAZ::IsTransaction(message), DSP::Integral32(GetValue()), true, fine);
        return true;
    }
};

class DragEditWrapper final : public Wrapper<RAZ::DragEdit>
{
public:
    DragEditWrapper(Control& owner, const Engine::ParamRef& bound) : Wrapper(owner, bound) {}

    virtual void SetSensitivity(float relative) { RAZ::DragEdit::SetSensitivity(relative); }
    void OnUpdate() override
    {
        SetValue(static_cast<float>(parameter.GetValue().AsInt()));
        DragEdit::OnUpdate();
    }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        const bool handled = DragEdit::OnMessage(source, message);
        if (&source != this || message.key != RAZ::Keys::kTransaction) return handled;
        // A transaction the base has already dealt with makes no edit here and is reported as
        // unhandled.
        if (handled) return false;
        // Fractions are cut toward zero, so 3.9 becomes 3 and -3.9 becomes -3.
        const s32 value = static_cast<s32>(std::trunc(GetValue()));
        OnStage(RAZ::IsTransaction(message), DSP::Integral32(value), false, false);
        return true;
    }
};

// A wrapper whose widget shows a text of its own as its default text.
template <class W> class TextWrapper : public Wrapper<W>
{
public:
    TextWrapper(Control& owner, const Engine::ParamRef& bound) : Wrapper<W>(owner, bound)
    {
        // The store takes a reference to a member, not to a separate heap object, so the
        // destructor has to remove the entry before the member is destroyed.
        this->OnStoreObject(LabelAddress(), Reference<Strova::Object>(&text));
    }
    ~TextWrapper() override
    {
        this->OnRemoveObject(LabelAddress());
        // As the control's label: a styled text layer holds the member text.
        this->Data::Dynamic::Clear();
    }

    RAZ::Text text;
};

class ButtonWrapper final : public TextWrapper<RAZ::Button>
{
public:
    ButtonWrapper(Control& owner, const Engine::ParamRef& bound) : TextWrapper(owner, bound) {}

    void OnUpdate() override
    {
        const bool on = parameter.GetValue().bits != 0;
        Select(on);
        RAZ::SetText(*this, Wide(on ? L"On" : L"Off"));
        // "On" and "Off" differ in width, so the changed text calls for a new layout.
        Realign();
    }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (message.key != RAZ::Keys::kMouseDown) return false;
        // A right press is left unhandled here, since Control::OnMessage is the one that opens the
        // context menu.
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        // The new state comes from the bound component and not from what the button shows. With
        // several items selected they are all set to this one value, so a mixed selection ends up
        // equal instead of each item being flipped.
        const bool now = Zove::GetBool(control->GetComponent(), control->GetIndex());
        control->BeginEdit();
        control->PerformEdit(DSP::Integral32(s32(now ? 0 : 1)));
        control->EndEdit();
        ShowParameter(*this, parameter);
        (void)source;
        return true;
    }
};

class EnumWrapper final : public TextWrapper<RAZ::Popup>
{
public:
    EnumWrapper(Control& owner, const Engine::ParamRef& bound) : TextWrapper(owner, bound) {}

    void OnUpdate() override
    {
        RAZ::SetText(*this, Zove::GetEnumValue(control->GetComponent(), control->GetIndex()));
        Realign();
    }
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        RAZ::Menu* menu = RAZ::GetPopupMenu(message);
        if (!menu) return false;
        const Properties& p = parameter.GetProperties();
        // Entries run from the highest value down: a range of 0 to 2 adds 2, 1, 0. The value is
        // also the item's ID, cast to unsigned here and back to signed on selection, so a negative
        // value survives the round trip.
        for (s32 v = p.max.AsInt(); v >= p.min.AsInt(); --v)
        {
            RAZ::Object& item = menu->AddItem(p.GetValueLabel(DSP::Integral32(v)).GetView(), 0);
            item.SetID(Key(static_cast<u32>(v)));
        }
        // A rebind can replace this widget while its menu is open, so the handler holds it weakly.
        // It answers true even when the widget is gone, and then makes no edit.
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::SetEventHandler(*menu, RAZ::Keys::kMenuSelect,
                             [self](RAZ::Object&, RAZ::Msg& selected)
                             {
                                 RAZ::Object* item = RAZ::GetEventItem(selected);
                                 if (!item || !self.IsAlive()) return true;
                                 auto& me = static_cast<EnumWrapper&>(*self);
                                 me.control->BeginEdit();
                                 me.control->PerformEdit(DSP::Integral32(static_cast<s32>(item->GetID().value)));
                                 me.control->EndEdit();
                                 ShowParameter(me, me.parameter);
                                 return true;
                             });
        return true;
    }
};

u8 Orientation(Key word)
{
    if (word == Key("near")) return RAZ::kOrientationNear;
    if (word == Key("center")) return RAZ::kOrientationCenter;
    if (word == Key("far")) return RAZ::kOrientationFar;
    // Words other than near, center and far, including an unknown one, give fit.
    return RAZ::kOrientationFit;
}

Orientations Named(Key name)
{
    // Each row gives the horizontal place first and the vertical second, counted from the left and
    // from the top: "bottom-left" is (0, 2). A name not in the table falls back to (1, 0), the
    // same as "top".
    static constexpr struct
    {
        Key name;
        u8 h, v;
    } kNames[] = {{Key("top-left"), 0, 0},    {Key("top"), 1, 0},    {Key("top-right"), 2, 0},
                  {Key("left"), 0, 1},        {Key("center"), 1, 1}, {Key("right"), 2, 1},
                  {Key("bottom-left"), 0, 2}, {Key("bottom"), 1, 2}, {Key("bottom-right"), 2, 2}};
    for (const auto& n : kNames)
        if (n.name == name) return Orientations(n.h, n.v);
    return Orientations(1, 0);
}

} // namespace

// The type is a pointer to ParamRef, matching what Wrapper::OnGetProperty2 writes through the
// untyped value argument.
Address Detail::ParamRefAddress() { return Address(Data::Detail::TypeIndexOf<Engine::ParamRef*>(), Key()); }

Orientations Detail::ParseAlignment(const RAZ::Style& style, Orientations fallback)
{
    // "align" may be stored as one key or as an array of keys, and the single key is tried first.
    // In an array of two or more words the first is horizontal and the last vertical, so near, far
    // gives those two; one word is looked up as a name such as "left", giving (0, 1). No entry or
    // an empty array returns the fallback.
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<Key>::GetTypeIndex(), Key("align")), found);
    if (found) return Named(static_cast<ObjectOf<Key>*>(found)->GetValue());
    style.OnQueryObject(Address(ObjectOf<Array<Key>>::GetTypeIndex(), Key("align")), found);
    if (!found) return fallback;
    const Array<Key>& words = static_cast<ObjectOf<Array<Key>>*>(found)->GetValue();
    if (words.GetSize() == 0) return fallback;
    if (words.GetSize() == 1) return Named(words[0]);
    return Orientations(Orientation(words[0]), Orientation(words[words.GetSize() - 1]));
}

// Type 0 offers just the MIDI assignment; a higher type adds the automation ID, which PopulateMenu
// treats as kind 1.
u32 Detail::GetAssignmentKindCount(u32 applicationType) { return applicationType > 0 ? 2 : 1; }

Detail::ControlStyle::ControlStyle(const RAZ::Style& style)
{
    m_class = &kObjectType;
    // A missing child comes back as the null style and not as a null pointer, so the dereferences
    // below hold for a sheet that defines none of the four.
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    auto child = [&](const char* id) { return style.QueryChildByID(Key(std::string_view(id)), null); };
    const RAZ::Style* button = child("button");
    const Orientations buttonAlign = ParseAlignment(*button, Orientations(1, 0));
    // The order has to match the parameter kinds, as EntryOf indexes the entries by kind. Fields
    // and popups inherit the button's alignment: with only button set to "left" they get (0, 1),
    // while the knob stays at (1, 0).
    const struct
    {
        const RAZ::Style* style;
        Orientations fallback;
    } kinds[4] = {{child("poti"), Orientations(1, 0)}, {child("dragedit"), buttonAlign}, {child("popup"), buttonAlign},
                  {button, Orientations(1, 0)}};
    for (u32 k = 0; k < 4; ++k)
    {
        const Orientations o = ParseAlignment(*kinds[k].style, kinds[k].fallback);
        entries[k] = Entry{Get<0>(o), Get<1>(o), kinds[k].style};
    }
}

const Detail::ControlStyle& Detail::ControlStyle::Of(const RAZ::Style& style)
{
    Strova::Object* found = nullptr;
    style.OnQueryObject(StyleCacheAddress(), found);
    if (found) return static_cast<const ControlStyle&>(*found);
    auto* made = new (*Strova::Detail::kStandardAllocator) ControlStyle(style);
    // The parsed result is stored on the style itself, hence the const_cast, so controls sharing a
    // style parse it once. An "align" changed after that first call is not picked up.
    const_cast<RAZ::Style&>(style).OnStoreObject(StyleCacheAddress(), Reference<Strova::Object>(made));
    return *made;
}

Control::DragSource::DragSource(Component& source, Key sourceKey) : component(&source), key(sourceKey)
{
    m_class = &kObjectType;
}

struct Control::Private
{
    static MultiTransaction& Open(Control& c) { return OpenMulti(c); }

    // The index within the set, or false for a set without parameters.
    static bool Reduce(const Component& set, u32& at)
    {
        const u32 count = set.GetStorage().GetCount();
        if (count == 0) return false;
        // An index past the end wraps: 10 in a set of 8 becomes 2. The test for zero above keeps
        // the modulo from dividing by zero.
        at %= count;
        return true;
    }

    // Records the binding's signature, index and enabled state; false when nothing changed.
    static bool Sign(Control& c, const Component& set, u32 at, u8 flag)
    {
        const Zove::Param::Allocation& storage = set.GetStorage();
        const Properties& p = storage.GetProperties(at);
        // Storage and definition are compared by address. A match in all four fields means the
        // present widget still fits, and Bind and Enable then skip the rebuild.
        if (c.boundFlag == flag && c.boundAllocation == &storage && c.boundProperties == &p && c.boundIndex == at) return false;
        c.boundAllocation = &storage;
        c.boundProperties = &p;
        c.boundIndex = static_cast<u16>(at);
        c.boundFlag = flag;
        c.index = at;
        // Needs both the requested flag and the lowest bit of the parameter's own flags, so a
        // parameter without that bit stays disabled even when enabling is asked for.
        c.enabled = flag & p.GetFlags() & 1;
        return true;
    }
    // With the addresses cleared the next Sign finds a difference, so even the parameter shown
    // before is bound afresh.
    static void Unsign(Control& c)
    {
        c.index = 0;
        c.enabled = 0;
        c.boundAllocation = nullptr;
        c.boundProperties = nullptr;
        c.boundIndex = 0;
        c.boundFlag = 0;
    }

    static bool HasOpenEdit(Control& c)
    {
        // Only looks, where OpenMulti would store a new set; a stored set without edits counts as
        // not open.
        Strova::Object* open = nullptr;
        c.OnQueryObject(MultiAddress(), open);
        return open && static_cast<MultiTransaction&>(*open).edits.GetSize() != 0;
    }
    // While the user drags the widget, a binding to the very parameter definition it was built
    // for (an editor moving its controls to another item) waits, so that the press and the open
    // edit stay on what the user grabbed; true when it was kept for later. A press that has not
    // moved yet has no edit: it goes, as the new item's value may differ from the one it holds.
    static bool Defer(Control& c, Component& set, u32 at, AbstractSelection* followed)
    {
        // Reduce has to come first, since GetProperties needs an index within the set. When one of
        // the conditions fails the new request is bound at once, so an older waiting one is
        // dropped instead of overriding it later.
        if (!Reduce(set, at) || &set.GetStorage().GetProperties(at) != c.boundProperties || !HoldsGesture(c) ||
            !HasOpenEdit(c))
        {
            DropPending(c);
            return false;
        }
        // A later request overwrites an earlier one, so the most recent binding is the one applied
        // after the drag.
        c.pendingComponent = &set;
        c.pendingIndex = at;
        c.pendingSelection = followed;
        return true;
    }
    static void DropPending(Control& c)
    {
        c.pendingComponent = nullptr;
        c.pendingSelection = nullptr;
    }
    static void ApplyPending(Control& c)
    {
        // Local references keep the component and selection alive while the pending fields are
        // cleared. Clearing comes before Bind, so the update that Bind triggers finds nothing
        // waiting.
        Reference<Component> set = c.pendingComponent;
        Reference<AbstractSelection> followed = c.pendingSelection;
        DropPending(c);
        Bind(c, *set, c.pendingIndex, followed.IsNull() ? nullptr : followed.Get());
    }
    static void Bind(Control& c, Component& set, u32 at, AbstractSelection* followed)
    {
        c.selection = nullptr;
        if (!Reduce(set, at))
        {
            c.Disconnect();
            return;
        }
        // With an unchanged signature the widget stays as it is and just the followed selection is
        // replaced.
        if (Sign(c, set, at, 1))
        {
            c.component = &set;
            Rebind(c);
        }
        if (followed) c.selection = followed;
    }

    static void Rebind(Control& c)
    {
        if (!c.widget.IsNull()) c.widget->Detach();
        // The null instance fills the gap until OnUpdate builds the new widget.
        c.widget = Reference<RAZ::Object>(Strova::Detail::NullInstance<RAZ::Object>::instance);
        c.Update();
    }

    static const Detail::ControlStyle::Entry& EntryOf(const Control& c, u8 kind)
    {
        // controlStyle is set by OnSetStyle; before that the entries come from the current style.
        // The mask keeps the kind within the four entries.
        const Detail::ControlStyle& s = c.controlStyle ? *c.controlStyle : Detail::ControlStyle::Of(c.GetStyle());
        return s.entries[kind & 3];
    }

    static void Place(Control& c, RAZ::Object& w)
    {
        // The entry is picked by c.kind, so OnUpdate sets the kind before it places the new
        // widget.
        const Detail::ControlStyle::Entry& e = EntryOf(c, c.kind);
        w.SetStyle(*e.style);
        w.SetAlignment(RAZ::kPositioningFloat, e.horizontal, e.vertical);
    }

    // The axis is set when either the control's own layout flags or its style has the lowest bit.
    static u8 AxisBit(const Control& c) { return (c.layoutData.layoutFlags | c.layoutData.cstyle->layoutBits) & 1; }

    static void SetToDefault(Control& c)
    {
        // Going through BeginEdit resets the parameter on all the edit's targets, not just on the
        // component shown.
        c.BeginEdit();
        for (const Reference<Edit, false>& edit : Open(c).edits)
            edit->Reset();
        c.EndEdit();
    }

    // The sets an edit goes to: every selected item with the same definition of the parameter,
    // else the bound set.
    static Array<Reference<Component>> Targets(const Control& c)
    {
        Array<Reference<Component>> sets;
        const Properties& own = c.component->GetStorage().GetProperties(c.index);
        if (c.selection.IsNull() || c.selection->GetSize() == 0)
        {
            sets.Push(c.component);
            return sets;
        }
        for (const Reference<Strova::Object>& item : c.selection->GetSelection())
        {
            Strova::Object* found = c.selection->GetComponent(*item, &Component::kObjectType);
            if (!found || !found->Is<Component>()) continue;
            auto& set = static_cast<Component&>(*found);
            // Definitions are compared by address, so an item with another parameter at the same
            // index is passed over. Of three selected items where one has a different definition,
            // two receive the edit.
            if (c.index >= set.GetStorage().GetCount() || &set.GetStorage().GetProperties(c.index) != &own) continue;
            sets.Push(Reference<Component>(&set));
        }
        return sets;
    }
    static void Collect(MultiTransaction& multi, const Array<Reference<Component>>& sets, u32 at)
    {
        for (const Reference<Component>& set : sets)
            multi.edits.Push(Reference<Edit, false>(new (*Strova::Detail::kStandardAllocator) Edit(*set, at, true)));
    }
    static void Perform(MultiTransaction& multi, const Properties& p, DSP::Integral32 value)
    {
        for (const Reference<Edit, false>& edit : multi.edits)
        {
            // Reals are set in fine mode, which leaves out the rounding to the step; the other
            // types, switches and enumerations included, take the integer form.
            if (p.GetType() == Zove::Param::kReal)
                edit->SetReal(value.AsFloat(), true);
            else
                edit->SetDiscrete(value.AsInt());
        }
    }

    // The typed value goes to what the box was opened on, even when the control has moved on
    // to another item meanwhile (a played note focusing it); items gone since are left out.
    static void StartSetValue(Control& c)
    {
        const Engine::ParamRef parameter(*c.component, c.index);
        const Properties& p = parameter.GetProperties();
        Strova::Detail::WeakReference<RAZ::Object> self(c);
        Array<Reference<Component>> opened = Targets(c);
        // The reference keeps the definition alive while the box is open. Without it the address
        // could be reused by another definition and the comparison on commit would match the wrong
        // parameter.
        const Reference<Properties, false> definition(const_cast<Properties*>(&p));
        const u32 at = c.index;
        BeginSetValue(ProductChild("ValueEdit"), c, p.GetName(), p.GetValueLabel(parameter.GetValue()),
                      [self, opened, definition, at](const WText& typed)
                      {
                          if (!self.IsAlive()) return;
                          auto& me = static_cast<Control&>(*self);
                          Array<Reference<Component>> sets;
                          // Checked again when the text is committed, as a component may have been
                          // detached or its storage changed since the box was opened.
                          for (const Reference<Component>& set : opened)
                              if (set->IsAttached() && at < set->GetStorage().GetCount() &&
                                  &set->GetStorage().GetProperties(at) == definition.Get())
                                  sets.Push(set);
                          if (sets.Empty()) return;
                          {
                              // A set of its own, apart from the one stored on the control, so a
                              // gesture in progress is not disturbed. The inner block releases it
                              // before the value display is asked to show the result.
                              Reference<MultiTransaction> edit(new (*Strova::Detail::kStandardAllocator) MultiTransaction());
                              Collect(*edit, sets, at);
                              Perform(*edit, *definition, definition->FromValueLabel(typed));
                          }
                          ShowParameter(me, Engine::ParamRef(*sets[0], at));
                      });
    }

    static void OpenMenu(Control& c, ShellHooks& hooks)
    {
        Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(MenuStyle());
        c.PopulateMenu(*menu, hooks, System::kApplicationType);
    }
};

Control::Control()
    : dragDropID(Key()), selection(), component(const_cast<Component*>(&NullComponent())),
      widget(Strova::Detail::NullInstance<RAZ::Object>::instance)
{
    m_class = &kObjectType;
    label.SetClip(1);
    // The label is a member, so the destructor has to take it out of the store again. OnUpdate
    // sets its text through SetText on the control.
    RAZ::Object::OnStoreObject(LabelAddress(), Reference<Strova::Object>(&label));
    SetAxis(true, false, false, false);
    Update();
}

Control::~Control()
{
    // An edit still open is released first, while the component it refers to is still held.
    OnRemoveObject(MultiAddress());
    // The widget keeps a bare pointer to this control, so it leaves the tree before the control's
    // members go.
    if (!widget.IsNull()) widget->Detach();
    OnRemoveObject(LabelAddress());
    // A styled renderer's text layer holds the label, a member: let the store go while the
    // label still lives.
    Data::Dynamic::Clear();
}

bool Control::IsBound() const { return component.Get() != &NullComponent(); }

void Control::Connect(Component& set, u32 at)
{
    if (!Private::Defer(*this, set, at, nullptr)) Private::Bind(*this, set, at, nullptr);
}

void Control::Connect(Component& set, u32 at, AbstractSelection& followed)
{
    if (!Private::Defer(*this, set, at, &followed)) Private::Bind(*this, set, at, &followed);
}

void Control::Disconnect()
{
    // A waiting binding would otherwise reconnect the control at the next update.
    Private::DropPending(*this);
    selection = nullptr;
    // Already unbound, so the placeholder widget is not rebuilt.
    if (index == 0 && !enabled && !IsBound()) return;
    component = const_cast<Component*>(&NullComponent());
    Private::Unsign(*this);
    Private::Rebind(*this);
}

void Control::Enable(bool enable)
{
    // A waiting binding enables the control; disabling it cannot wait.
    if (!pendingComponent.IsNull())
    {
        // An enable request has nothing to add to a waiting binding, which Bind signs as enabled.
        if (enable) return;
        Private::ApplyPending(*this);
    }
    u32 at = index;
    if (IsBound() && Private::Reduce(*component, at))
    {
        // The widget is rebuilt only if the flag changes the signature, so repeating the same call
        // costs nothing.
        if (Private::Sign(*this, *component, at, enable ? 1 : 0)) Private::Rebind(*this);
        return;
    }
    if (index == 0 && !enabled) return;
    Private::Unsign(*this);
    Private::Rebind(*this);
}

void Control::SetSensitivity(float factor)
{
    // Kept for the knobs OnUpdate builds later. Other kinds of widget fail the cast below and are
    // left alone.
    sensitivity = factor;
    // Knobs built before and after take the same drag span.
    if (auto* knob = dynamic_cast<PotiWrapper*>(widget.Get())) knob->SetSensitivity(kKnobUnits * factor);
}

void Control::BeginEdit()
{
    // An edit left over from an unfinished gesture is closed before a new one starts, even if the
    // control turns out to be unbound.
    OnRemoveObject(MultiAddress());
    if (!IsBound()) return;
    auto* multi = new (*Strova::Detail::kStandardAllocator) MultiTransaction();
    Reference<Strova::Object> held(multi);
    Private::Collect(*multi, Private::Targets(*this), index);
    RAZ::Object::OnStoreObject(MultiAddress(), std::move(held));
}

void Control::EndEdit()
{
    // Taking the set out of the store drops the reference that keeps its transactions open.
    OnRemoveObject(MultiAddress());
    // The gesture is over: a waiting binding is made at the next update, outside the widget's
    // own handling of the release.
    if (!pendingComponent.IsNull()) Update();
}

void Control::PerformEdit(DSP::Integral32 value)
{
    Private::Perform(Private::Open(*this), component->GetStorage().GetProperties(index), value);
}

void Control::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    // A script binds the control by storing a parameter object under "data". If the parameter's
    // storage has no owner nothing is connected, but the object is stored in both cases.
    if (address == Address(Data::Detail::TypeIndexOf<ZoveVM::Parameter>(), kData) && !object.IsNull() &&
        object->Is<ZoveVM::Parameter>())
    {
        // The reference lives inside the object, so it is used before the object is moved into the
        // store.
        const Engine::ParamRef& ref = static_cast<ZoveVM::Parameter&>(*object).reference;
        if (Component* owner = ref.GetStorage().owner) Connect(*owner, ref.GetIndex());
    }
    RAZ::Object::OnStoreObject(address, std::move(object));
}

void Control::OnSetLayout(Strova::Object& data, RAZ::Core::LayoutFunction& accommodateFunction,
                          RAZ::Core::LayoutFunction& alignFunction)
{
    RAZ::Object::OnSetLayout(data, accommodateFunction, alignFunction);
    const u8 axis = Private::AxisBit(*this);
    // The exclusive or is nonzero when the widget's axis bit differs from the control's. For flags
    // 0x0B and axis 0 the flow becomes 0x0A: bits 1 to 3 are kept and bit 0 is replaced.
    if (!widget.IsNull() && ((widget->layoutData.layoutFlags ^ axis) & 1))
        widget->SetFlow(static_cast<u8>((widget->layoutData.layoutFlags & 0x0E) | axis));
}

void Control::OnSetStyle(const RAZ::Style& style)
{
    controlStyle = &Detail::ControlStyle::Of(style);
    // Between Rebind and OnUpdate the widget is the shared null instance, which must not be given
    // this control's style.
    if (!widget.IsNull() && widget.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance) Private::Place(*this, *widget);
}

void Control::OnUpdate()
{
    if (!pendingComponent.IsNull())
    {
        // Returning here leaves the grabbed widget and its open edit untouched; its own clock asks
        // for another update once the gesture is over.
        if (HoldsGesture(*this)) return;
        Private::ApplyPending(*this);
    }
    // The widget is about to be replaced, so an edit it left open is closed.
    OnRemoveObject(MultiAddress());
    if (!widget.IsNull()) widget->Detach();
    if (!IsBound())
    {
        // An unbound control shows an empty, disabled object placed like a knob, since the kind
        // selects the style entry used by Place.
        kind = Zove::Param::kReal;
        RAZ::SetText(*this, WText());
        Activate(false);
        widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        Private::Place(*this, *widget);
        RAZ::Enable(*widget, false);
        widget->SetParent(*this);
        return;
    }
    Activate(enabled != 0);
    const Engine::ParamRef parameter(*component, index);
    const Properties& p = parameter.GetProperties();
    kind = p.GetType() & 3;
    switch (kind)
    {
    case Zove::Param::kReal:
    {
        auto* knob = new (*Strova::Detail::kStandardAllocator) PotiWrapper(*this, parameter);
        knob->SetCircular(Private::AxisBit(*this) != 0);
        knob->SetSensitivity(kKnobUnits * sensitivity);
        knob->SetRange(p.min.AsFloat(), p.max.AsFloat(), 0.0f);
        knob->SetDefault(p.def.AsFloat());
        widget = Reference<RAZ::Object>(knob);
        break;
    }
    case Zove::Param::kInteger:
    {
        auto* field = new (*Strova::Detail::kStandardAllocator) DragEditWrapper(*this, parameter);
        field->SetSensitivity(kDragEditSensitivity);
        field->SetRange(static_cast<float>(p.min.AsInt()), static_cast<float>(p.max.AsInt()), 0.0f);
        field->SetDefault(static_cast<float>(p.def.AsInt()));
        widget = Reference<RAZ::Object>(field);
        break;
    }
    case Zove::Param::kEnumeration:
        widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) EnumWrapper(*this, parameter));
        break;
    // The kinds not named above get the on/off button.
    default:
        widget = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) ButtonWrapper(*this, parameter));
        break;
    }
    widget->SetFlow(static_cast<u8>((widget->layoutData.layoutFlags & 0x0E) | Private::AxisBit(*this)));
    Private::Place(*this, *widget);
    widget->Update();
    // The measured width is read on the next line, so the widget is styled and updated at once
    // instead of at the next frame.
    RAZ::Detail::UpdateNow(*widget);
    // A width of 49 takes the full name, while 48 still takes the short one.
    RAZ::SetText(*this, widget->layoutData.measured.width > kLabelWidth ? p.GetName() : GetShortName(p));
    widget->SetParent(*this);
    RAZ::Enable(*widget, enabled != 0);
}

void Control::PopulateMenu(RAZ::Menu& menu, ShellHooks& hooks, u32 applicationType)
{
    // Menu entries can be chosen after the control is gone, so their handlers hold it weakly and
    // then do nothing.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // menu is captured by reference, which is fine while handle is used within this call; the
    // stored handler captures just self and the action.
    auto handle = [&menu, self](const wchar_t* text, FnOfType<void(Control&)> action)
    {
        RAZ::Object& item = menu.AddItem(MakeView(text), 0);
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 [self, action]()
                                 {
                                     if (self.IsAlive()) action(static_cast<Control&>(*self));
                                 });
        return &item;
    };
    if (IsBound())
    {
        handle(L"Reset", [](Control& c) { Private::SetToDefault(c); });
        handle(L"Set Value", [](Control& c) { Private::StartSetValue(c); });
        const Zove::Module* main = hooks.GetMainModule();
        // Assignment entries are offered for parameters of the shell's main module and left out
        // for those of other modules.
        if (main && &component->GetModule() == main)
        {
            menu.AddSeparator();
            // The handlers keep a bare pointer to the hooks, which therefore have to outlive the
            // menu.
            ShellHooks* owner = &hooks;
            for (u32 type = 0; type < Detail::GetAssignmentKindCount(applicationType); ++type)
            {
                const s32 source = hooks.GetAssignment(*component, index, type);
                // A negative source means that nothing is assigned yet, so the entry offers to
                // assign instead.
                if (source < 0)
                {
                    RAZ::Object& item = menu.AddItem(MakeView(type == 0 ? L"Start MIDI Learn" : L"Assign Automation ID"), 0);
                                RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                             [self, owner, type]()
                                             {
                                                 if (self.IsAlive()) owner->AssignFromContextMenu(*self, type);
                                             });
                    continue;
                }
                // The number is appended directly, so source 7 reads "Unassign MIDI CC7" or
                // "Unassign Automation ID P7".
                WText text = Wide(L"Unassign ");
                text.Push(MakeView(type == 0 ? L"MIDI CC" : L"Automation ID P"));
                const std::wstring number = std::to_wstring(source);
                text.Push(ArrayViewOfType<const wchar_t>(number.data(), static_cast<u32>(number.size())));
                RAZ::Object& item = menu.AddItem(text.GetView(), 0);
                        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                         [self, owner, type]()
                                         {
                                             if (!self.IsAlive()) return;
                                             // Component and index are read when the entry is
                                             // chosen, so they are those the control is bound to
                                             // at that time.
                                             auto& c = static_cast<Control&>(*self);
                                             if (c.IsBound()) owner->Unassign(*c.component, c.index, type);
                                         });
            }
        }
    }
    // The menu's last entry before the receivers add theirs, which a separator sets apart.
    RAZ::Object* last = static_cast<RAZ::Object*>(menu.GetContent().GetLastChild());
    Strova::Detail::WeakReference<RAZ::Object> before;
    if (last) before = Strova::Detail::WeakReference<RAZ::Object>(*last);
    // Emit stands first in the condition, so receivers are asked even when the menu is empty.
    // AddSeparator appends at the end, and InsertAfter then moves the separator in front of what
    // the receivers added.
    if (ControlPopulateMenu::Emit(*this, *this, menu) && last && before.IsAlive())
    {
        RAZ::Object& separator = menu.AddSeparator();
        separator.InsertAfter(*before);
    }
}

bool Control::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown && RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
    {
        if (ShellHooks* hooks = FindShellHooks(*this)) Private::OpenMenu(*this, *hooks);
        // A right press is consumed even where no shell hooks are found and no menu opens.
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        if (const RAZ::Style* over = GetStyle().QueryChildByID(Key("DragOver"), nullptr))
            if (Strova::Detail::The<DragManager>::IsAwake())
                Strova::Detail::The<DragManager>::Acquire().SetDragOverVisualisation(
                    *this, [over](RAZ::Object& target) -> RAZ::Animation& { return Quib::CreateHighlight(target, *over, 1.0f); });
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
        const DragSource* payload = dragged ? RAZ::GetDragPayload<DragSource>(*dragged) : nullptr;
        // The payload may be carried by the dragged object or be the dragged object itself, so
        // both forms are tried.
        if (!payload && dragged && dragged->Is<DragSource>()) payload = static_cast<const DragSource*>(dragged);
        // A drop is accepted from a source on the same component, and only if this control has
        // been given a dragDropID.
        const bool accepted = payload && payload->component.Get() == component.Get() && dragDropID != Key();
        RAZ::AllowEvent(message, accepted);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragDrop);
        const DragSource* payload = dragged ? RAZ::GetDragPayload<DragSource>(*dragged) : nullptr;
        if (!payload && dragged && dragged->Is<DragSource>()) payload = static_cast<const DragSource*>(dragged);
        if (!payload) return false;
        // The source's key goes first and this control's ID second. The control changes nothing
        // itself and leaves the assignment to the receivers.
        ControlDropAssign::Emit(*this, payload->key.value, dragDropID.value);
        return true;
    }
    (void)source;
    return false;
}

WText GetShortName(const Properties& properties)
{
    const WText& full = properties.GetName();
    u32 size = full.GetSize();
    // Trailing zeros would change the hash, so a name stored as four letters and a terminator is
    // looked up by its four letters.
    while (size && full[size - 1] == 0)
        --size;
    if (const wchar_t* text = FindShortName(Key(Djb2(std::wstring_view(full.GetData(), size))))) return Wide(text);
    return properties.GetName();
}

namespace
{
RAZ::Object& CreateForScript(VM::Context& context)
{
    RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) GLXVM::WidgetOf<Control>(&context);
    // The widget is returned by plain reference with one count already taken, so it does not
    // depend on a first holder to stay alive.
    made->RetainAtomic();
    return *made;
}

// Registration runs during static initialisation; the comma expression turns the call into a value
// for the constant.
const bool g_installed = (RAZ::InstallWidgetMaker(Key("Tessaline::Control"), &CreateForScript), true);
} // namespace
} // namespace Tessaline
