/*
 * Carries out the drag that moves one list item to a new place. The constructor records the
 * children in their start order, raises the dragged one and hooks up to the desktop clock. Pointer
 * moves choose a place, ask the owner for it and recompute the target offsets; clock ticks then
 * slide the items toward those targets. The real child order is not changed to match the new
 * place: the destructor restores the start order and sends the owner the from and to indexes.
 */
#include "strova/glx/desktop.h"
#include "strova/glx/list.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"

#include <cmath>

namespace Strova::RAZ
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

Address ListenerAddress() { return Address(Data::Detail::TypeIndexOf<SignalListener<float>>(), Key()); }

float NearOf(const Margin& m, bool y) { return y ? m.top : m.left; }
float FarOf(const Margin& m, bool y) { return y ? m.bottom : m.right; }
// An object without a compiled style counts as having zero padding; MarginOf does the same for
// margins.
const Margin& PaddingOf(const RAZ::Object& o)
{
    static const Margin kNone;
    return o.layoutData.cstyle.Get() ? o.layoutData.cstyle->padding : kNone;
}
const Margin& MarginOf(const RAZ::Object& o)
{
    static const Margin kNone;
    return o.layoutData.cstyle.Get() ? o.layoutData.cstyle->margin : kNone;
}

void UpToDate(RAZ::Object& o)
{
    Core::Context access;
    Core::Object::BringUpToDate(o);
}

// One reorder message, kept for the whole drag so that asking again allocates nothing.
class ReorderMessage : public Event
{
public:
    ReorderMessage() : Event(kListReorder)
    {
        // The zeros are overwritten by Ask before the message is emitted.
        Set(kTransactionPerform, 0, 0);
        Data::Detail::Setter<const bool>::Store(*this, Keys::kAllow, true);
    }
    void Set(Transaction stage, u32 from, u32 to)
    {
        Data::Detail::Setter<const Transaction>::Store(*this, Keys::kStage, stage);
        Data::Detail::Setter<const u32>::Store(*this, kFromKey, from);
        Data::Detail::Setter<const u32>::Store(*this, kToKey, to);
    }
};
} // namespace

// index must be a valid child index, as items[from] is read without a check.
template <class Axis>
List::AxisReorderContainer<Axis>::AxisReorderContainer(List& owner, u32 index)
    : list(owner), from(index), to(index), savedCursor(owner.GetMouseCursor())
{
    m_class = &ReorderContainer::kObjectType;
    if (ViewPort* found = FindContainingViewPort(owner))
        viewport = *found;
    else
        viewport = Detail::GetNullViewPort();
    owner.reorder = this;
    UpToDate(owner);
    // The placeholder viewport has no window and nothing to scroll.
    if (viewport.Get() != &Detail::GetNullViewPort()) static_cast<ViewPort&>(*viewport).StartAutoScroll(0.25f, false);
    padding = NearOf(PaddingOf(owner), kY);
    // Recorded before SendTop below changes the sibling order. The references keep the items alive
    // for the whole drag, even if they are removed from the list.
    for (Core::Object* c = owner.GetFirstChild(); c; c = c->GetNextSibling())
    {
        RAZ::Object& child = static_cast<RAZ::Object&>(*c);
        UpToDate(child);
        items.Push(Entry{Reference<RAZ::Object>(&child), Detail::AxisOf(child.position, kY) - padding});
    }
    // Targets are where the items stand, so nothing moves before the pointer does.
    for (const Entry& e : items)
        slots.Push(Slot{e.object.Get(), e.offset + padding});
    RAZ::Object& dragged = *items[from].object;
    dragged.SendTop();
    dragged.SetState(kReorderState, kReorderPriority);
    owner.SetMouseCursor(System::kCursorHand);
    Core::desktop->pointerMoved = 1;
    // With owner.reorder set, this rebuild no longer gets the standard layout from OnSetLayout.
    owner.RebuildLayout(true);
    auto* listener = new (*Strova::Detail::kStandardAllocator)
        SignalListener<float>(Core::desktop->clockSignal, FnOfType<void(float)>([this](float dt) { OnClock(dt); }));
    // The listener calls back through a plain this pointer, so the destructor has to remove it
    // before anything else.
    owner.OnStoreObject(ListenerAddress(), Reference<Strova::Object>(listener));
    request = Reference<Event>(new (*Strova::Detail::kStandardAllocator) ReorderMessage());
}

template <class Axis> List::AxisReorderContainer<Axis>::~AxisReorderContainer()
{
    const bool alive = list.IsAlive();
    if (alive) list->OnRemoveObject(ListenerAddress());
    items[from].object->ClearState(kReorderState);
    for (const Entry& e : items)
        if (alive && &e.object->GetParent() == list.Get()) e.object->SendTop();
    if (alive)
    {
        list->SetMouseCursor(savedCursor);
        Core::desktop->pointerMoved = 1;
    }
    if (viewport.IsAlive() && viewport->template Is<ViewPort>()) static_cast<ViewPort&>(*viewport).StopAutoScroll();
    if (alive)
    {
        // Sent after the start order is back, so both indexes refer to the order the owner knows.
        // Ending at the starting place is reported as a cancel.
        Data::Dynamic arguments;
        Data::Detail::Setter<const Transaction>::Store(arguments, Keys::kStage,
                                                       to == from ? kTransactionCancel : kTransactionEnd);
        Data::Detail::Setter<const u32>::Store(arguments, kFromKey, from);
        Data::Detail::Setter<const u32>::Store(arguments, kToKey, to);
        Event::Emit(*list, kListReorder, std::move(arguments));
    }
    // Tested again because the handlers just called may have destroyed the list.
    if (list.IsAlive())
    {
        List& owner = static_cast<List&>(*list);
        // Cleared before the style is applied, so that OnSetLayout installs the standard layout
        // again; a newer container's entry is left alone.
        if (owner.reorder == this) owner.reorder = nullptr;
        owner.ApplyStyle();
        owner.RebuildLayout(true);
    }
}

template <class Axis> float List::AxisReorderContainer<Axis>::Factor(float dt)
{
    // At 1/60 s about 0.80 of the way is left. The small added term keeps the factor under 1 even
    // for dt 0, and the cap stops a negative dt from pushing items away from their targets.
    return std::min(std::exp2((dt * 2.857143f + 0.00028571428f) * st_logfloor), 1.0f);
}

template <class Axis> bool List::AxisReorderContainer<Axis>::Ask(u32 candidate)
{
    if (!list.IsAlive()) return false;
    auto& message = static_cast<ReorderMessage&>(*request);
    message.Set(kTransactionPerform, from, candidate);
    // Set back to true for each question, since a handler may have left false from the last one. A
    // request that nobody handles counts as refused.
    Data::Detail::Setter<const bool>::Store(message, Keys::kAllow, true);
    RAZ::Object& handler = list->Emit(message);
    return &handler != Strova::Detail::NullInstance<RAZ::Object>::instance &&
           ReadArgument<bool>(message, Keys::kAllow, true) && list.IsAlive();
}

// Ignores the delta and works from the absolute mouse position, so small errors do not add up over
// the drag.
template <class Axis> void List::AxisReorderContainer<Axis>::OnMouseDrag(const Point&)
{
    if (!list.IsAlive() || items.Empty()) return;
    RAZ::Object& owner = *list;
    // The pointer in the list's coordinates, padding included.
    const RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    // Composes the transforms up to the window: a list at 10 inside a parent at 100 with scale 2
    // starts at 10 * 2 + 100 = 120, and a mouse at 180 is then (180 - 120) / 2 = 30 in the list.
    float at = Detail::AxisOf(owner.position, kY);
    float scale = kY ? owner.scale.y : owner.scale.x;
    for (const RAZ::Object* p = &owner.GetParent(); p != null; p = &p->GetParent())
    {
        const float s = kY ? p->scale.y : p->scale.x;
        at = at * s + Detail::AxisOf(p->position, kY);
        scale *= s;
    }
    const float pointer = (Detail::AxisOf(owner.GetWindow().GetMousePosition(), kY) - at) / scale;
    // The last item that starts before the pointer wins, or 0 if none does. The start offsets are
    // used, so the places do not shift while the items slide.
    u32 candidate = 0;
    for (u32 i = items.GetSize(); i-- > 0;)
        if (pointer > items[i].offset)
        {
            candidate = i;
            break;
        }
    // A refusal pulls the candidate back toward the start, one place at a time.
    while (!Ask(candidate))
    {
        // From 1 with the pointer at 4, places 4, 3 and 2 are asked for; if all are refused, the
        // item keeps the last granted place.
        if (candidate == from || !list.IsAlive()) return;
        candidate = candidate < from ? candidate + 1 : candidate - 1;
        if (candidate == from) return;
    }
    if (candidate == to) return;
    to = candidate;
    // Rebuilt from the start order every time. With A B C D, from 0 and to 2, removing A leaves B
    // C D and inserting it at 2 gives B C A D.
    for (u32 i = 0; i < items.GetSize(); ++i)
        slots[i] = Slot{items[i].object.Get(), 0.0f};
    const Slot moved = slots[from];
    slots.Remove(from);
    slots.Insert(to, moved);
    Stack();
}

template <class Axis> void List::AxisReorderContainer<Axis>::Stack()
{
    // w is the space used so far, without the padding. With padding 4 and two items of size 20
    // with margins of 2, the offsets are 6 and then 4 + 24 + 2 = 30.
    float w = 0.0f;
    for (Slot& slot : slots)
    {
        UpToDate(*slot.object);
        const Margin& m = MarginOf(*slot.object);
        slot.offset = padding + w + NearOf(m, kY);
        w = slot.offset - padding + Detail::AxisOf(slot.object->size, kY) + FarOf(m, kY);
    }
}

template <class Axis> void List::AxisReorderContainer<Axis>::OnClock(float dt)
{
    const float k = Factor(dt);
    for (const Slot& slot : slots)
    {
        RAZ::Object& o = *slot.object;
        Point p = o.position;
        float& along = Detail::AxisOf(p, kY);
        const float d = along - slot.offset;
        const float s = d < 0.0f ? -1.0f : 1.0f;
        // The inner floor makes sure the target is reached: at a factor of 0.8, a distance of 10
        // goes to 8, 6, 4, 3, 2, 1 and 0. Without it the item would creep closer and closer.
        const float next = std::floor(slot.offset + s * std::floor(std::fabs(d) * k));
        // An item at rest causes no redraw, although the clock keeps ticking for the whole drag.
        if (next == along) continue;
        along = next;
        o.position = p;
        o.GetParent().Redraw();
        Core::desktop->IncrementState();
    }
}

// The header declares both versions extern, so they have to be instantiated here, where the member
// bodies are.
template class List::AxisReorderContainer<Detail::XAxis>;
template class List::AxisReorderContainer<Detail::YAxis>;
} // namespace Strova::RAZ
