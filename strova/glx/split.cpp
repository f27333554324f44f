/*
 * Lets the user resize a container's children by dragging their edges. Hovering runs first: it
 * finds the handle under the pointer, stores a weak reference to its child in the split, and
 * records the direction, starting size and limit in statics. A click then reports the start of a
 * transaction and captures the mouse, each drag step sizes the stored child through a bounds
 * modifier, and release reports the end and forgets the child. Dragging therefore relies on what
 * the last hover left behind.
 */
#include "strova/glx/split.h"

#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Split::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Split>::value, "RAZ::Split",
                                     Key("RAZ::Split"));

namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

// Half the width of the band around an edge that grabs it.
constexpr float kHandle = 8.0f;
// A child offers a handle only if the key for the split's axis holds true for it.
constexpr Key kResizeX{"resize-x"}, kResizeY{"resize-y"};

// The same key is used in two places: here on the split for the remembered child, and on the child
// itself for the modifier that fixes its size.
Address ChildAddress() { return Address(Data::Detail::TypeIndexOf<Weak>(), Split::kKey); }
RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// The child's own style, compiled: the split's modifier that fixes its size stays out, so
// that the next drag may grow it again.
const Detail::CStyle& OwnStyle(const RAZ::Object& o) { return Detail::CompiledStyle(o.GetStyle()); }

template <bool kY> float Along(const Size& s) { return kY ? s.height : s.width; }

RAZ::Object& StoredChild(const Split& split)
{
    Strova::Object* found = nullptr;
    split.OnQueryObject(ChildAddress(), found);
    // With nothing stored the null widget comes back, and callers recognise it by its address.
    return found ? **static_cast<Weak*>(found) : NullWidget();
}

void Report(Split& split, Transaction stage, s32 index)
{
    // An index of -1, for a child that isn't linked, goes out as 4294967295.
    TransactionMsg::Emit(split, stage, static_cast<u32>(index));
}
} // namespace

// One drag at a time, across all splits.
struct Split::Private
{
    // Either 1 or -1: whether the child grows or shrinks as the pointer moves right or down.
    static inline float st_dir = 1.0f;
    static inline float st_initsize = 0.0f;
    static inline float st_max = 0.0f;
    static inline s32 st_idx = -1;

    static bool IsLastInline(const RAZ::Object& child)
    {
        // Floating siblings are passed over, so a child followed only by those still counts as
        // last.
        for (const Core::Object* o = child.GetNextSibling(); o; o = o->GetNextSibling())
            if ((static_cast<const RAZ::Object*>(o)->layoutData.alignFlags & 3) == kPositioningInline) return false;
        return true;
    }

    // Finds the handle under the pointer and remembers its child and the drag's limits.
    template <bool kY, bool kInvert> static Core::Return OnMouseOver(Split& split)
    {
        const Point q = GetMousePosition(split);
        // An inverted split lays out from the far side, so the pointer is measured from there too:
        // x 280 in a width of 300 gives 20. The near and far margins below swap for the same
        // reason.
        const float c = kInvert ? Along<kY>(split.size) - (kY ? q.y : q.x) : (kY ? q.y : q.x);
        RAZ::Object* found = nullptr;
        float p = 0.0f, need = 0.0f, dir = 1.0f;
        bool anyFit = false;
        for (Core::Object* o = split.GetFirstChild(); o; o = o->GetNextSibling())
        {
            RAZ::Object& child = static_cast<RAZ::Object&>(*o);
            if (child.layoutData.alignFlags & 3)
            {
                // A floating child over a handle gets the pointer.
                if (q.x >= child.position.x && q.x < child.position.x + child.size.width && q.y >= child.position.y &&
                    q.y < child.position.y + child.size.height)
                    return 1;
                continue;
            }
            const bool fit = ((child.layoutData.alignFlags >> 2) & 3) == kOrientationFit;
            anyFit = anyFit || fit;
            // Must come before the margins and sizes are read, or the edges would be worked out
            // from a stale layout.
            Detail::UpdateNow(child);
            const Margin& m = OwnStyle(child).margin;
            const float nearMargin = kY ? (kInvert ? m.bottom : m.top) : (kInvert ? m.right : m.left);
            const float farMargin = kY ? (kInvert ? m.top : m.bottom) : (kInvert ? m.left : m.right);
            const float size = Along<kY>(child.size);
            const float measured = Along<kY>(child.layoutData.measured);
            if (found || fit || !Detail::HoldsTrue(child, kY ? kResizeY : kResizeX))
            {
                p += nearMargin + farMargin + size;
                need += nearMargin + farMargin + measured;
                continue;
            }
            need = nearMargin + farMargin + measured;
            const float e = p + nearMargin;
            // Behind a child that takes the space left over, the last child's handle is its near edge.
            const bool nearHandle = anyFit && IsLastInline(child);
            const float edge = nearHandle ? e : e + size;
            // For p 0, near margin 4 and size 100, the far edge is at 104 and the band runs from
            // 96 up to, but not including, 112.
            if (edge - kHandle <= c && c < edge + kHandle)
            {
                // The loop goes on after a hit, because a later floating child may still claim the
                // pointer. Later inline children skip the edge test, so the first handle wins.
                found = &child;
                // The two reversals cancel out: a near edge in an inverted split grows its child
                // with positive travel, just like a far edge in a plain one.
                dir = (nearHandle != kInvert) ? -1.0f : 1.0f;
            }
            p = e + size + farMargin;
        }
        if (!found)
        {
            split.OnRemoveObject(ChildAddress());
            split.SetMouseCursor(1);
            return 0;
        }
        Detail::UpdateNow(*found);
        // Held weakly, so that hovering doesn't keep a removed child alive.
        split.OnStoreObject(ChildAddress(), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Weak(*found)));
        st_dir = dir;
        st_initsize = Along<kY>(found->size);
        st_max = std::min(Along<kY>(found->layoutData.measured) - need + Along<kY>(split.size),
                          Along<kY>(OwnStyle(*found).max));
        split.SetMouseCursor(kY ? 5 : 4);
        return 2;
    }

    // Sizes the remembered child afresh from its size at the press and the displacement.
    template <bool kY> static void OnMouseDrag(Split& split, const Point& delta)
    {
        RAZ::Object& child = StoredChild(split);
        if (&child == &NullWidget()) return;
        // The window's pixels, taken into the split's units as the hit test takes the pointer,
        // so the edge stays under it when the split is shown smaller or larger.
        const Point travel = GetMouseDrag(split, delta);
        const float d = st_dir * (kY ? travel.y : travel.x);
        // The split's own modifier has to go before the update. Otherwise the measure below would
        // still include the size set by the last drag, and the child could not shrink.
        child.ClearMod(kKey);
        float s = st_initsize + d;
        Detail::UpdateNow(child);
        // The upper limit wins when the two conflict.
        s = std::min(std::max(s, Along<kY>(child.layoutData.measured)), st_max);
        // Minimum and maximum are equal along the axis, which fixes the size there, while the
        // other axis stays free.
        SetBounds(child, kKey, kY ? Size(0.0f, s) : Size(s, 0.0f), kY ? Size(kLarge.width, s) : Size(s, kLarge.height));
        split.Realign();
        Core::desktop->IncrementState();
    }

    // Indexed by the low two layout flags: bit 0 selects the Y axis and bit 1 the inverted order,
    // so the entries must stay in this sequence.
    static constexpr Core::Return (*st_onmouseover[4])(Split&) = {&OnMouseOver<false, false>, &OnMouseOver<true, false>,
                                                                  &OnMouseOver<false, true>, &OnMouseOver<true, true>};
    // Bit 0 alone is enough here, since the hover has already folded inversion into st_dir.
    static constexpr void (*st_onmousedrag[2])(Split&, const Point&) = {&OnMouseDrag<false>, &OnMouseDrag<true>};
};

Split::Split() { m_class = &kObjectType; }

Split::~Split() = default;

void Split::SetSplitSize(RAZ::Object& child, float size)
{
    const bool y = (layoutData.layoutFlags & 1) != 0;
    // Sets only a minimum, so the child may still grow, unlike after a drag, which fixes both
    // bounds.
    SetBounds(child, kKey, y ? Size(0.0f, size) : Size(size, 0.0f), kLarge);
}

float Split::GetSplitSize(const RAZ::Object& child) const
{
    // Reads the minimum, which both SetSplitSize and a drag store, so it answers for either.
    const Size minimum = GetBounds(child, kKey).Get<0>();
    return (layoutData.layoutFlags & 1) ? minimum.height : minimum.width;
}

void Split::ClearSplitSize(RAZ::Object& child) { child.ClearMod(kKey); }

Core::Return Split::OnMouseOver(Core::MouseOver kind, u8)
{
    if (kind > 1) return 1;
    return Private::st_onmouseover[layoutData.layoutFlags & 3](*this);
}

u8 Split::OnMouseClick(u8 flags)
{
    Strova::Object* found = nullptr;
    OnQueryObject(ChildAddress(), found);
    if (!found)
    {
        found = new (*Strova::Detail::kStandardAllocator) Weak();
        OnStoreObject(ChildAddress(), Reference<Strova::Object>(found));
    }
    RAZ::Object& child = **static_cast<Weak*>(found);
    if ((flags & 1) || child.GetNumChildren() == 0)
    {
        Private::st_idx = -1;
        return RAZ::Object::OnMouseClick(flags);
    }
    // The index counts all siblings, floating ones included: the third child gives 2.
    s32 index = -1;
    if (child.IsLinked())
    {
        s32 i = 0;
        for (const Core::Object* o = child.GetParent().GetFirstChild(); o; o = o->GetNextSibling(), ++i)
            if (o == &child)
            {
                index = i;
                break;
            }
    }
    // Kept for the perform and end reports, so that all three stages name the same child.
    Private::st_idx = index;
    Report(*this, kTransactionBegin, index);
    return Core::kMouseCaptureDrag;
}

void Split::OnMouseDrag(const Point& delta)
{
    Private::st_onmousedrag[layoutData.layoutFlags & 1](*this, delta);
    Report(*this, kTransactionPerform, Private::st_idx);
}

void Split::OnMouseRelease()
{
    Report(*this, kTransactionEnd, Private::st_idx);
    // Forgotten only after the end is reported. A drag without a new hover then finds the null
    // widget and changes no size.
    OnRemoveObject(ChildAddress());
}
} // namespace Strova::RAZ
