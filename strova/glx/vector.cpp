/*
 * Measures a list as item count times item length, then at each align turns the list's position
 * into a window of indexes and asks the stored callback for the items of that window.
 * OnAccommodate finds the viewport and records the full size; OnAlign works from the view found
 * there. A new count or callback resets the window, so the next align detaches the children and
 * builds again, while an unchanged window only gets its rectangles and states refreshed. The
 * selection is held as indexes apart from the items, so it outlives them and is put back as state
 * on rebuilt ones.
 */
#include "strova/glx/vector.h"

#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Vector::kObjectType(&AbstractList::kObjectType, &RunTimeTypeIndex<Vector>::value, "RAZ::Vector",
                                      Key("RAZ::Vector"));
const ObjectClass Vector::CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Vector::CStyle>::value,
                                              "RAZ::Vector::CStyle", Key("RAZ::Vector::CStyle"));

const Vector::CreateFunction kDefaultVectorCallback(
    [](u32) -> RAZ::Object& { return *new (*Strova::Detail::kStandardAllocator) RAZ::Object(); });

namespace
{
// Shared by OnSelect and OnAlign, so an item selected while live and one rebuilt as selected hold
// the state at the same priority.
constexpr int kSelectedPriority = 3000;

// With the default key the type alone tells addresses apart, which is how both kinds of callback
// and the selection can be stored on one vector.
template <class T> Address AddressOf(Key key = Key()) { return Address(Data::Detail::TypeIndexOf<T>(), key); }

RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Whether the focused object is the object or one of its ancestors.
bool FocusAtOrAbove(const RAZ::Object& object)
{
    const RAZ::Object& focus = Core::desktop->GetFocus();
    // The walk below stops before it reaches the null widget and so could never match it; this
    // only saves the climb.
    if (&focus == &NullWidget()) return false;
    for (const RAZ::Object* o = &object; o != &NullWidget(); o = &o->GetParent())
        if (o == &focus) return true;
    return false;
}

const Margin& PaddingOf(const RAZ::Object& o)
{
    // Returned by reference, so the fallback has to be a static that outlives the call.
    static const Margin kNone;
    return o.layoutData.cstyle.Get() ? o.layoutData.cstyle->padding : kNone;
}
// Passing !kY to Near and Far gives the cross axis: for a vertical list that is left and right.
float Near(const Margin& m, bool y) { return y ? m.top : m.left; }
float Far(const Margin& m, bool y) { return y ? m.bottom : m.right; }
} // namespace

Vector::CStyle::CStyle(const Style& style)
{
    m_class = &kObjectType;
    Strova::Object* found = nullptr;
    // Only the first value counts: {32, 8} gives 32, while an empty array, 0, -4 or NaN leaves 20.
    // OnAlign divides by this length, so it must stay finite and above zero.
    style.OnQueryObject(AddressOf<ObjectOf<Array<float>>>(Key("item-size")), found);
    if (!found) return;
    const Array<float>& values = static_cast<ObjectOf<Array<float>>*>(found)->GetValue();
    // A length that cannot lay anything out keeps the default.
    if (!values.Empty() && std::isfinite(values[0]) && values[0] > 0.0f) itemSize = values[0];
}

Vector::CStyle& Vector::CStyle::Retrieve(const Style& style)
{
    const Address address = AddressOf<CStyle>(Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found) return static_cast<CStyle&>(*found);
    CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
    // The cache is filled through a const style, hence the cast. The style's stored reference is
    // what keeps the object alive after this call, so callers must not keep the result longer than
    // the style.
    const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

Vector::Vector() : Vector(kDefaultVectorCallback) {}

Vector::Vector(const CreateFunction& create) : view(&Detail::GetNullView())
{
    m_class = &kObjectType;
    SetFlow(kFlowY);
    selection = Reference<SelectionObject>(new (*Strova::Detail::kStandardAllocator) SelectionObject());
    RAZ::Object::OnStoreObject(AddressOf<SelectionObject>(), Reference<Strova::Object>(selection.Get()));
    StoreCallback(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) CreateCallback(create)),
                  AddressOf<CreateCallback>(), false);
}

Vector::~Vector()
{
    live.Clear();
    callback = nullptr;
}

// The raw pointer is taken before the move and borrows from the object store, which owns the
// wrapper. The populating flag must match the wrapper's type, because OnAlign casts by it without
// a check.
void Vector::StoreCallback(Reference<Strova::Object>&& wrapped, Address address, bool populating)
{
    callback = wrapped.Get();
    populate = populating;
    RAZ::Object::OnStoreObject(address, std::move(wrapped));
    ResetWindow();
}

void Vector::SetCreateCallback(const CreateFunction& create)
{
    StoreCallback(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) CreateCallback(create)),
                  AddressOf<CreateCallback>(), false);
    // OnSetLayout chose the align function from the old populate flag, so the layout must be set
    // again; otherwise OnAlign would cast the new callback to the wrong type.
    RebuildLayout(true);
}

void Vector::SetPopulateCallback(const PopulateFunction& fill)
{
    StoreCallback(Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) PopulateCallback(fill)),
                  AddressOf<PopulateCallback>(), true);
    RebuildLayout(true);
}

void Vector::SetNumItem(u32 n)
{
    itemCount = n;
    Selection& set = selection->GetValue();
    // The set is ordered by index, so trimming from the end is enough: {2, 5, 9} with n = 5
    // becomes {2}.
    while (!set.Empty() && set.GetLast().key >= n)
        set.Remove(set.GetSize() - 1);
    ResetWindow();
    Accommodate();
}

void Vector::Clear()
{
    itemCount = 0;
    selection->GetValue().Clear();
    ResetWindow();
    Accommodate();
}

// After ResetWindow liveCount is -1, so this gives null for every index until the next align;
// selection changes made in between touch only the set.
RAZ::Object* Vector::LiveItem(u32 index) const
{
    const s32 i = static_cast<s32>(index);
    if (i < first || i >= first + liveCount) return nullptr;
    const u32 k = static_cast<u32>(i - first);
    return k < live.GetSize() ? live[k] : nullptr;
}

// Relies on children being parented in index order: the third child of a window that starts at 40
// has index 42.
u32 Vector::OnGetIndex(RAZ::Object& item)
{
    if (!item.IsLinked()) return 0xFFFFFFFFu;
    u32 index = 0;
    for (Core::Object* c = item.GetPreviousSibling(); c; c = c->GetPreviousSibling())
        ++index;
    return static_cast<u32>(first) + index;
}

bool Vector::OnIsSelected(u32 index) const { return selection->GetValue().Search(index) >= 0; }

void Vector::OnGetSelection(Selection& out) const
{
    out.Clear();
    for (const auto& entry : selection->GetValue())
        out.Push(entry.key);
}

void Vector::OnSelect(u32 index)
{
    if (RAZ::Object* item = LiveItem(index))
    {
        item->SetState(kSelected, kSelectedPriority);
        // Focus moves only if it is already on the item or one of its ancestors, so selecting from
        // code does not pull it from elsewhere.
        if (FocusAtOrAbove(*item)) Core::desktop->SetFocus(*item);
    }
    else if (FocusAtOrAbove(*this))
    {
        Core::desktop->SetFocus(*this);
    }
    // Recorded whether or not an item is live; OnAlign sets the state once the index enters the
    // window.
    selection->GetValue().Retrieve(index);
}

void Vector::OnDeselect(u32 index)
{
    if (RAZ::Object* item = LiveItem(index)) item->ClearState(kSelected);
    Selection& set = selection->GetValue();
    const s32 at = set.Search(index);
    if (at >= 0) set.Remove(static_cast<u32>(at));
}

void Vector::OnReveal(u32 index)
{
    // Pure arithmetic, so an index with no live item can be revealed: index 10 at length 20 starts
    // at 200.
    Detail::RevealListItem(*this, Detail::ListAxis(*this), static_cast<float>(index) * itemSize, itemSize);
}

bool Vector::OnMessage(RAZ::Object& source, Msg& message)
{
    // A focus message from another source is turned into focus on the list; the list's own passes
    // to the base class, so the redirect does not answer itself.
    if (message.key == Keys::kFocus && &source != this)
    {
        Core::desktop->SetFocus(*this);
        return true;
    }
    return AbstractList::OnMessage(source, message);
}

void Vector::OnSetStyle(const Style& newStyle) { itemSize = CStyle::Retrieve(newStyle).itemSize; }

void Vector::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction)
{
    ApplyStyle();
    if (Detail::ListAxis(*this))
    {
        accommodateFunction = &OnAccommodate<true>;
        alignFunction = populate ? &OnAlign<true, true> : &OnAlign<false, true>;
    }
    else
    {
        accommodateFunction = &OnAccommodate<false>;
        alignFunction = populate ? &OnAlign<true, false> : &OnAlign<false, false>;
    }
}

template <bool kY> void Vector::OnAccommodate(RAZ::Object& object, Strova::Object& data)
{
    Vector& v = static_cast<Vector&>(object);
    Detail::LayoutData& layout = static_cast<Detail::LayoutData&>(data);
    ViewPort* viewport = FindContainingViewPort(v);
    v.view = viewport ? &viewport->GetView() : &Detail::GetNullView();
    const Margin& pad = PaddingOf(v);
    const Size minimum = layout.cstyle.Get() ? layout.cstyle->min : Size();
    // 1000 items of length 20 with padding 4 and 6 measure 20010, however few of them are live.
    const float main = static_cast<float>(v.itemCount) * v.itemSize + Near(pad, kY) + Far(pad, kY);
    const float cross = Near(pad, !kY) + Far(pad, !kY);
    Size measured = kY ? Size(cross, main) : Size(main, cross);
    measured.width = std::max(measured.width, minimum.width);
    measured.height = std::max(measured.height, minimum.height);
    layout.measured = measured;
}

template <bool kPopulate, bool kY> void Vector::OnAlign(RAZ::Object& object, Strova::Object&)
{
    Vector& v = static_cast<Vector&>(object);
    const float range = Detail::AxisOf(v.view->GetViewRange(), kY);
    // Written as a negation so that NaN also leaves the window untouched.
    if (!(range >= 1.0f)) return;
    const float r = 1.0f / v.itemSize;
    // With range 100, length 20 and position -130, visible is 5 and first is 6 (6.5 cut off), so
    // end is 13 and items 6 to 12 are built. The two extra cover the partly shown items at both
    // ends.
    const s32 visible = static_cast<s32>(std::nearbyint(range * r));
    // A vector placed past its parent's start still begins at item 0.
    const s32 first = std::max(static_cast<s32>(-Detail::AxisOf(v.position, kY) * r), 0);
    const s32 total = static_cast<s32>(std::min<u32>(v.itemCount, 0x7FFFFFFFu));
    // Summed in 64 bits because first plus visible could pass the 32-bit range. Scrolled beyond
    // the last item, end falls below first and count becomes 0.
    const s32 end = static_cast<s32>(std::min<s64>(static_cast<s64>(first) + std::max(visible, -2) + 2, total));
    const s32 count = std::max(end - first, 0);

    const Margin& pad = PaddingOf(v);
    const float crossSize = std::max(0.0f, Detail::AxisOf(v.size, !kY) - Near(pad, !kY) - Far(pad, !kY));
    const auto rectOf = [&](s32 k)
    {
        const float main = Near(pad, kY) + static_cast<float>(first + k) * v.itemSize;
        return kY ? Rect(Near(pad, false), main, crossSize, v.itemSize) : Rect(main, Near(pad, true), v.itemSize, crossSize);
    };
    const Selection& set = v.selection->GetValue();
    const auto place = [&](RAZ::Object& item, s32 k)
    {
        item.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
        item.Realign();
        item.SetParent(v);
        item.SetRect(rectOf(k));
    };

    // The reset value -1 is below even a count of 0, so clearing the list still comes through here
    // and detaches the old children. A window that shrinks at the same first index keeps its
    // items.
    if (first != v.first || v.liveCount < count)
    {
        v.first = first;
        v.liveCount = count;
        while (Core::Object* child = v.GetLastChild())
            child->Detach();
        // The old pointers may name freed items: nothing of them survives into the new window.
        v.live.Clear();
        v.live.SetSize(static_cast<u32>(count));
        if constexpr (kPopulate)
        {
            // One call covers the whole window; a null slot has no item and is passed over by the
            // loops below.
            static_cast<PopulateCallback&>(*v.callback).GetValue()(first, count, v.live.GetData());
            for (s32 k = 0; k < count; ++k)
                if (RAZ::Object* item = v.live[static_cast<u32>(k)]) place(*item, k);
        }
        else if (end - first > 0)
        {
            for (s32 k = 0; k < count; ++k)
            {
                RAZ::Object& item = static_cast<CreateCallback&>(*v.callback).GetValue()(static_cast<u32>(first + k));
                v.live[static_cast<u32>(k)] = &item;
                place(item, k);
            }
        }
        // With first 6 and count 7, a selection of {2, 8} skips 2 and marks live[2].
        for (const auto& entry : set)
        {
            const s32 s = static_cast<s32>(entry.key);
            if (s < first || s >= first + count) continue;
            if (RAZ::Object* item = v.live[static_cast<u32>(s - first)]) item->SetState(kSelected, kSelectedPriority);
        }
        return;
    }
    if (end - first <= 0) return;
    // The callback is not called for an unchanged window. Rectangles are set again since the cross
    // size or padding may differ, and states are matched both ways to the set.
    for (s32 k = 0; k < count; ++k)
    {
        RAZ::Object* item = v.live[static_cast<u32>(k)];
        if (!item) continue;
        item->SetRect(rectOf(k));
        if (set.Search(static_cast<u32>(first + k)) >= 0)
            item->SetState(kSelected, kSelectedPriority);
        else
            item->ClearState(kSelected);
    }
}

// The template bodies exist only in this source, so each combination is instantiated here for
// other units to link against.
template void Vector::OnAccommodate<false>(RAZ::Object&, Strova::Object&);
template void Vector::OnAccommodate<true>(RAZ::Object&, Strova::Object&);
template void Vector::OnAlign<false, false>(RAZ::Object&, Strova::Object&);
template void Vector::OnAlign<false, true>(RAZ::Object&, Strova::Object&);
template void Vector::OnAlign<true, false>(RAZ::Object&, Strova::Object&);
template void Vector::OnAlign<true, true>(RAZ::Object&, Strova::Object&);
} // namespace Strova::RAZ
