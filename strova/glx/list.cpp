/*
 * Turns clicks, drags and keys on a list into selection changes that the owner must grant first.
 * OnMessage sorts a message into a click, a release or a step; these end in Select or Deselect,
 * which emit the request and then call the subclass's item operations. The press in progress lives
 * in two statics shared by all lists, so that a later drag or release knows its item. List
 * supplies the item operations over its children and holds a reorder container as a property while
 * an item is dragged. Handlers of emitted messages may destroy the list, hence the weak references
 * tested between steps.
 */
#include "strova/glx/list.h"

#include "strova/glx/standard_messages.h"
#include "strova/glx/viewport.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
const ObjectClass AbstractList::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<AbstractList>::value,
                                            "RAZ::AbstractList", Key("RAZ::AbstractList"));
const ObjectClass List::kObjectType(&AbstractList::kObjectType, &RunTimeTypeIndex<List>::value, "RAZ::List",
                                    Key("RAZ::List"));
const ObjectClass List::ReorderContainer::kObjectType(&Strova::Object::kObjectType,
                                                      &RunTimeTypeIndex<List::ReorderContainer>::value,
                                                      "RAZ::List::ReorderContainer",
                                                      Key("RAZ::List::ReorderContainer"));

namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;
constexpr u32 kNone = 0xFFFFFFFFu;
// Indexed by Mode. Select keeps the earlier picks when selectFlags or the held modifiers share a
// bit with the mask. The single mask is empty, so a new pick replaces the old ones; the toggle
// mask 0x80 matches the initial value of selectFlags, so picks add up. In the multi mask, 0x40 is
// the bit SelectAll raises.
constexpr u8 kKeepMasks[3] = {0x00, 0x49, 0x80};

// The one property slot for a running reorder: storing, finding and removing the container must
// all use this address.
Address ReorderAddress() { return Address(Data::Detail::TypeIndexOf<List::ReorderContainer>(), Key()); }

// One selection change asked of the owner.
bool RequestSelect(Weak& asker, u32 index, bool state)
{
    Data::Dynamic arguments;
    Data::Detail::Setter<const u32>::Store(arguments, Keys::kIndex, index);
    Data::Detail::Setter<const bool>::Store(arguments, Keys::kState, state);
    return RAZ::Detail::EmitRequest(asker, Keys::kListSelect, std::move(arguments));
}

bool EmitIndex(RAZ::Object& from, Key key, u32 index)
{
    Data::Dynamic arguments;
    Data::Detail::Setter<const u32>::Store(arguments, Keys::kIndex, index);
    return Event::Emit(from, key, std::move(arguments));
}

bool Held(u8 modifier) { return (System::GetModifierKeys() & modifier) != 0; }
} // namespace

// Input handling kept out of the header. The press state is static, so it belongs to the last
// press in whichever list received it.
struct AbstractList::Private
{
    // Item of the current press, or kNone when there is none or its drag has been announced.
    // st_dragging is true only when that item was already selected at the press, which is what
    // lets the release act on it.
    static inline u32 st_idx = kNone;
    static inline bool st_dragging = false;
    // Indexed by ListAxis: 0 for a list running along x, 1 for one running along y.
    static constexpr System::KeyCode kPrevKey[2] = {System::kKeyLeft, System::kKeyUp};
    static constexpr System::KeyCode kNextKey[2] = {System::kKeyRight, System::kKeyDown};

    // The span from the lower of index and the lowest selected to the higher of index and the
    // highest selected; an empty selection selects index alone.
    static bool ExtendSelection(AbstractList& list, Selection& selection, int index)
    {
        if (selection.Empty()) return list.Select(static_cast<u32>(index));
        const int low = std::min(index, static_cast<int>(selection.GetFirst().key));
        const int high = std::max(static_cast<int>(selection.GetLast().key), index);
        // Select runs the owner's handlers, which may destroy the list; the loop condition and the
        // flag reset both test this.
        Weak self(list);
        bool granted = false;
        for (int i = low; i <= high && self.IsAlive(); ++i)
        {
            // With 2 to 3 selected and index 6, items 2 to 6 are asked for; 2 to 5 carry
            // kSelectingMany and 6 does not, so the owner can treat 6 as the real pick.
            const bool many = i != index;
            if (many) list.selectFlags |= kSelectingMany;
            granted = list.Select(static_cast<u32>(i)) || granted;
            if (many && self.IsAlive()) list.selectFlags = static_cast<u8>(list.selectFlags & ~kSelectingMany);
        }
        return granted;
    }

    // Bit 2 of flags is the right button and bit 4 a double click. Shift extends and Command
    // toggles, except in single mode; a plain press selects a new item, while a press on a
    // selected one mostly waits for the release.
    static bool ProcessClick(AbstractList& list, u32 index, Flags<u8> flags)
    {
        // Forget the previous press first, since several of the paths below return without
        // recording a new one.
        st_idx = kNone;
        st_dragging = false;
        const bool right = (flags.value & 2) != 0;
        if (list.mode != kModeSingle && Held(System::kModifierShift))
        {
            if (right) return false;
            Selection selection;
            list.OnGetSelection(selection);
            ExtendSelection(list, selection, static_cast<int>(index));
            return true;
        }
        if (list.mode != kModeSingle && Held(System::kModifierCommand))
        {
            if (right) return false;
            if (list.OnIsSelected(index))
                list.Deselect(index);
            else
                list.Select(index);
            return true;
        }
        if (list.OnIsSelected(index))
        {
            // A right press on a selected item leaves the whole selection as it is.
            if (right) return false;
            if (list.mode == kModeToggle)
            {
                list.Deselect(index);
                return true;
            }
            // st_idx is still kNone here, so the release that follows a double click does not load
            // the item a second time.
            if (flags.value & 4) return EmitIndex(list, kListLoad, index);
            // The selection is left alone for now: the press may begin a drag, and ProcessRelease
            // decides if it does not.
            st_idx = index;
            st_dragging = true;
            return true;
        }
        if (!list.Select(index)) return false;
        // st_dragging stays false, so this item can be dragged but the release of the press that
        // selected it does nothing more.
        st_idx = index;
        return true;
    }

    // Finishes a press on an item that was already selected: several selected items shrink to the
    // pressed one, a single one is loaded.
    static bool ProcessRelease(AbstractList& list)
    {
        // A drag that was announced has set st_idx back to kNone, so letting go after it neither
        // loads nor reselects.
        if (st_idx == kNone || !st_dragging) return true;
        Selection selection;
        list.OnGetSelection(selection);
        if (selection.GetSize() >= 2)
        {
            Weak self(list);
            list.SelectNone();
            if (self.IsAlive()) list.Select(st_idx);
            return true;
        }
        return EmitIndex(list, kListLoad, st_idx);
    }

    // Moves one place past the end of the selection in the given direction, wrapping around; an
    // empty selection starts at the first item going forward and at the last going back.
    static bool Step(AbstractList& list, bool extend, bool next)
    {
        u32 n = 0;
        Selection selection;
        if (!next) n = list.OnGetSize();
        list.OnGetSelection(selection);
        if (next) n = list.OnGetSize();
        // A selection left over from items that are gone has nothing to step through.
        if (n == 0) return false;
        if (selection.Empty())
        {
            const u32 target = next ? 0 : n - 1;
            list.OnReveal(target);
            return list.Select(target);
        }
        // Signed 64-bit values let the step go below zero before it is wrapped. With 5 items,
        // stepping back from 0 gives -1, then -1 + 5 = 4; stepping on from 4 gives 5, then 0.
        const s64 count = static_cast<s64>(n);
        const s64 low = static_cast<s32>(selection.GetFirst().key);
        const s64 high = static_cast<s32>(selection.GetLast().key);
        const s64 raw = next ? high + 1 : low - 1;
        const int target = static_cast<int>(((raw % count) + count) % count);
        list.OnReveal(static_cast<u32>(target));
        // The range is built from the wrapped target: with 5 items and 3 to 4 selected, extending
        // forward reaches 0 and asks for 0 to 4.
        if (extend) return ExtendSelection(list, selection, target);
        Weak self(list);
        // Cleared here whatever the mode, because Select alone would keep the old picks in toggle
        // mode.
        list.SelectNone();
        return self.IsAlive() && list.Select(static_cast<u32>(target));
    }
};

AbstractList::AbstractList()
{
    m_class = &kObjectType;
    SetFlow(kFlowY);
}

// Mode and mask must change together, because clicks read the mode and Select reads the mask. The
// present selection is not trimmed to fit the new mode.
void AbstractList::SetSelectionMode(Mode newMode)
{
    mode = newMode;
    if (newMode <= kModeToggle) keepMask = kKeepMasks[newMode];
}

Strova::Object& AbstractList::operator()(Key key, Strova::Object& value)
{
    // The name picks the mode by its place in kNames, so that order has to match the enum. An
    // unknown name changes nothing, and the call goes on to the base class either way.
    if (key == Key("SetMode") && value.Is<ObjectOf<Key>>())
    {
        const Key chosen = static_cast<ObjectOf<Key>&>(value).GetValue();
        static constexpr Key kNames[3] = {Key("single"), Key("multi"), Key("toggle")};
        for (u8 m = 0; m < 3; ++m)
            if (chosen == kNames[m]) SetSelectionMode(static_cast<Mode>(m));
    }
    return RAZ::Object::operator()(key, value);
}

// Clears the earlier picks if the mode and modifiers call for it, then asks for the new one. A
// refusal returns false but does not bring back what was cleared.
bool AbstractList::Select(u32 index)
{
    Weak self(*this);
    if (((selectFlags | System::GetModifierKeys()) & keepMask) == 0) SelectNone();
    if (!self.IsAlive() || !RequestSelect(self, index, true)) return false;
    OnSelect(index);
    return true;
}

void AbstractList::Deselect(u32 index)
{
    if (!OnIsSelected(index)) return;
    Weak self(*this);
    if (RequestSelect(self, index, false)) OnDeselect(index);
}

void AbstractList::SelectNone()
{
    Selection selection;
    OnGetSelection(selection);
    Weak self(*this);
    // Works on a copy of the selection, since OnDeselect alters the live one. Going from the
    // highest index down keeps the remaining indexes valid if an item is removed on the way. An
    // item whose request is refused stays selected.
    for (u32 i = selection.GetSize(); i-- > 0;)
    {
        const u32 index = selection.GetKey(i);
        if (RequestSelect(self, index, false)) OnDeselect(index);
        if (!self.IsAlive()) return;
    }
}

void AbstractList::SelectAll()
{
    if (mode == kModeSingle) return;
    Weak self(*this);
    // 0x40 is in the multi mask, so the Select calls below add to each other instead of clearing
    // the one before. Both bits must be taken off again, or later single picks would pile up too.
    selectFlags |= 0x40 | kSelectingMany;
    SelectNone();
    // The size is read again on each pass because a handler may add or remove items.
    for (u32 i = 0; self.IsAlive() && i < OnGetSize(); ++i)
        Select(i);
    if (self.IsAlive()) selectFlags = static_cast<u8>(selectFlags & ~(0x40 | kSelectingMany));
}

bool AbstractList::SelectNext(bool extend) { return Private::Step(*this, extend, true); }
bool AbstractList::SelectPrev(bool extend) { return Private::Step(*this, extend, false); }

bool AbstractList::OnMessage(RAZ::Object& source, Msg& message)
{
    const Key key = message.key;
    if (key == Keys::kMouseDown)
    {
        // A press on the list's own background hits no item.
        if (&source == this) return false;
        RAZ::Object* child = &source;
        RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
        // The source may lie deep inside an item; climb to the direct child of this list. The
        // chain ends at the shared null object, which means the source is not in this list.
        while (child != null && &child->GetParent() != this)
            child = &child->GetParent();
        if (child == null) return false;
        const u32 index = OnGetIndex(*child);
        if (index == kNone) return false;
        const bool right = ReadArgument<bool>(message, Keys::kRmb, false);
        const bool dbl = ReadArgument<bool>(message, Keys::kDbl, false);
        Private::ProcessClick(*this, index, Flags<u8>(static_cast<u8>((dbl ? 4 : 0) | (right ? 2 : 0) | 1)));
        // The right press is passed on even though it may have selected the item. Only locals are
        // read here, as the click's handlers may have destroyed the list.
        return !right;
    }
    if (key == Keys::kMouseDrag)
    {
        const Point* delta = FindArgument<Point>(message, Keys::kDelta);
        if (!delta) return false;
        // The drag starts once the two distances add up to more than 4: (2, 2) is not enough, (3,
        // 2) is.
        if (Private::st_idx == kNone || std::fabs(delta->x) + std::fabs(delta->y) <= 4.0f) return true;
        const u32 index = Private::st_idx;
        // Reset before emitting, so one press announces one drag and its release no longer counts
        // as a click.
        Private::st_idx = kNone;
        return EmitIndex(*this, kListDrag, index);
    }
    if (key == Keys::kMouseUp) return Private::ProcessRelease(*this);
    if (key == Keys::kKeyDown)
    {
        const System::KeyCode code = ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::kKeyNone);
        if (code == System::kKeyNone) return false;
        const bool axis = Detail::ListAxis(*this);
        const bool shift = Held(System::kModifierShift);
        const bool command = Held(System::kModifierCommand);
        if (code == Private::kPrevKey[axis]) return SelectPrev(shift);
        if (code == Private::kNextKey[axis]) return SelectNext(shift);
        // With Shift held the chord is someone else's (Command+Shift+D switches the
        // development environment).
        const bool plainCommand = command && !shift;
        // The letter D, counted from A: Command+D empties the selection.
        if (code == System::KeyCode(System::kKeyA + 3) && plainCommand)
        {
            SelectNone();
            return true;
        }
        if (code == System::kKeyA && plainCommand)
        {
            SelectAll();
            return true;
        }
        const bool load = code == System::kKeyReturn;
        if (load || code == System::kKeyBackspace || code == System::kKeyDelete)
        {
            Selection selection;
            OnGetSelection(selection);
            // With nothing selected the key is left for others to handle; otherwise the message
            // names the lowest selected index.
            if (selection.Empty()) return false;
            return EmitIndex(*this, load ? kListLoad : kListDeleteKey, selection.GetFirst().key);
        }
        return false;
    }
    return false;
}

u32 GetFocus(const AbstractList& list)
{
    AbstractList::Selection selection;
    list.OnGetSelection(selection);
    return selection.Empty() ? kNone : selection.GetFirst().key;
}

// Keeps the offset when the span is in view, and otherwise scrolls to leave up to one extra length
// visible beyond it.
void Detail::RevealListItem(AbstractList& list, bool y, float position, float length)
{
    ViewPort* viewport = FindContainingViewPort(list);
    // A list nested deeper in the content is skipped, since its item positions are not in the
    // viewport's content coordinates.
    if (!viewport || &viewport->GetContent() != &list) return;
    ViewPort::View& view = viewport->GetView();
    const float range = AxisOf(view.GetViewRange(), y);
    const float extent = AxisOf(view.GetMaxRange(), y);
    const float offset = AxisOf(view.GetOffset(), y);
    const auto clamp = [&](float t) { return std::min(std::max(0.0f, t), extent - range); };
    float target;
    // With position 100, length 20 and offset 100 the target is 80. With position 300, length 20,
    // range 200 and offset 0 it is 300 + 20 - 200 + 20 = 140, leaving 20 free after the item. The
    // inner minimum keeps that spare space from pushing the item's start out of view when the
    // range is small.
    if (offset >= position)
        target = clamp(position - length);
    else if (position + length < offset + range)
        target = offset;
    else
        target = clamp(position + length - range + std::min(range - length, length));
    ViewPort::kScrollTo[y](*viewport, target);
}

List::List() { m_class = &kObjectType; }

// Ends a running reorder while the List part still exists, because the container's destructor may
// still use the list and its reorder pointer.
List::~List() { Data::Dynamic::OnRemoveObject(ReorderAddress()); }

void List::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    Data::Dynamic::OnStoreObject(address, std::move(object));
}

void List::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction)
{
    // During a reorder the container positions the items itself, so no standard layout is
    // installed that would pull them back.
    if (reorder) return;
    const Detail::LayoutPair pair = Detail::GetStandardLayout(ApplyStyle());
    accommodateFunction = pair.accommodate;
    alignFunction = pair.align;
}

namespace
{
RAZ::Object* ChildAt(const Core::Object& list, u32 index)
{
    // Also turns kNone into a null result. The walk is linear, so operations by index cost more
    // the further down the item is.
    if (index >= list.GetNumChildren()) return nullptr;
    Core::Object* c = list.GetFirstChild();
    for (u32 i = 0; i < index; ++i)
        c = c->GetNextSibling();
    return static_cast<RAZ::Object*>(c);
}
} // namespace

u32 List::OnGetSize() { return GetNumChildren(); }

u32 List::OnGetIndex(RAZ::Object& item)
{
    // Counts earlier siblings without checking whose child the item is; the caller has to pass a
    // direct child of this list.
    if (!item.IsLinked()) return kNone;
    u32 index = 0;
    for (Core::Object* c = item.GetPreviousSibling(); c; c = c->GetPreviousSibling())
        ++index;
    return index;
}

bool List::OnIsSelected(u32 index) const
{
    const RAZ::Object* child = ChildAt(*this, index);
    return child && child->CheckState(kSelected);
}

void List::OnGetSelection(Selection& out) const
{
    // Walking in child order pushes the indexes ascending, as Selection requires.
    out.Clear();
    u32 index = 0;
    for (Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling(), ++index)
        if (static_cast<RAZ::Object*>(c)->CheckState(kSelected)) out.Push(index);
}

void List::OnSelect(u32 index)
{
    if (RAZ::Object* child = ChildAt(*this, index)) child->SetState(kSelected, 3000);
}

void List::OnDeselect(u32 index)
{
    if (RAZ::Object* child = ChildAt(*this, index)) child->ClearState(kSelected);
}

void List::OnReveal(u32 index)
{
    const RAZ::Object* child = ChildAt(*this, index);
    if (!child) return;
    const bool y = Detail::ListAxis(*this);
    Detail::RevealListItem(*this, y, Detail::AxisOf(child->position, y), Detail::AxisOf(child->size, y));
}

// Adds the reorder drag to the base behaviour: kListDrag, which the base emits on this same list,
// starts it, pointer moves drive it, and the release ends it.
bool List::OnMessage(RAZ::Object& source, Msg& message)
{
    if (message.key == kListDrag)
    {
        const u32* index = FindArgument<u32>(message, Keys::kIndex);
        if (index && *index != kNone)
        {
            Selection selection;
            OnGetSelection(selection);
            // Moving needs another place to go to and exactly one selected item; otherwise the
            // drag is consumed without effect.
            if (OnGetSize() < 2 || selection.GetSize() != 1) return true;
            Weak self(*this);
            Data::Dynamic arguments;
            Data::Detail::Setter<const Transaction>::Store(arguments, Keys::kStage, kTransactionBegin);
            Data::Detail::Setter<const u32>::Store(arguments, kFromKey, *index);
            Data::Detail::Setter<const u32>::Store(arguments, kToKey, *index);
            // index points into the message, so the value is copied before the owner's handlers
            // run.
            const u32 pressed = *index;
            if (!RAZ::Detail::EmitRequest(self, kListReorder, std::move(arguments))) return true;
            Strova::Object* made;
            if (Detail::ListAxis(*this))
                made = new (*Strova::Detail::kStandardAllocator) AxisReorderContainer<Detail::YAxis>(*this, pressed);
            else
                made = new (*Strova::Detail::kStandardAllocator) AxisReorderContainer<Detail::XAxis>(*this, pressed);
            // The container has already entered itself in reorder from its constructor; storing it
            // gives it its owner.
            OnStoreObject(ReorderAddress(), Reference<Strova::Object>(made));
            return true;
        }
    }
    else if (message.key == Keys::kMouseDrag)
    {
        const Point* delta = FindArgument<Point>(message, Keys::kDelta);
        Strova::Object* stored = nullptr;
        OnQueryObject(ReorderAddress(), stored);
        if (delta && stored)
        {
            // The move asks the owner for permission, and a handler could remove the container
            // while it is still running.
            Reference<Strova::Object> keep(stored);
            static_cast<ReorderContainer&>(*stored).OnMouseDrag(*delta);
            return true;
        }
    }
    else if (message.key == Keys::kMouseUp)
    {
        Weak self(*this);
        // Dropping the container runs its destructor, which reports the result to the owner; that
        // may destroy the list, so the base sees the release only if the list is still there.
        OnRemoveObject(ReorderAddress());
        if (!self.IsAlive()) return true;
    }
    return AbstractList::OnMessage(source, message);
}
} // namespace Strova::RAZ
