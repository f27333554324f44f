/*
 * Lets the user move and resize an object with the pointer. Hovering sorts the pointer into one of
 * nine parts, a press copies the rectangle into shared static state, and each drag step changes
 * that copy within the limits and applies it to the object. The size is held as bounds under the
 * zone's own key, so GetSize returns what was asked for, not what layout made of it. Listeners
 * follow a drag through begin, perform and end transaction messages.
 */
#include "strova/glx/zone.h"

#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "strova/glx/utilities.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Zone::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Zone>::value, "RAZ::Zone",
                                    Key("RAZ::Zone"));

namespace
{
constexpr Key kSizeKey{"RAZ::Zone"};
constexpr Size kLargest{1e9f, 1e9f};
} // namespace

// One drag at a time: the rectangle being built, the displacement applied and the limits.
struct Zone::Private
{
    static inline Rect st_rect;
    // The total displacement already applied, in the parent's units; OnMouseDrag subtracts it to
    // turn running totals into increments.
    static inline Point st_drag_z;
    static inline Rect st_bounds;
    static inline Size st_min;
    // Without bounds the drag is limited to 2^20 units each way.
    static constexpr Rect st_noclip{-1048576.0f, -1048576.0f, 2097152.0f, 2097152.0f};

    // Parts are numbered row by row in a three by three grid: 0 to 2 along the near y edge, 4 the
    // body, 8 the far corner. Part 2 thus resizes both axes, near in y and far in x.
    static bool ResizesX(u8 part) { return part != 1 && part != 4 && part != 7; }
    static bool ResizesY(u8 part) { return part != 3 && part != 4 && part != 5; }
    static bool NearX(u8 part) { return part == 0 || part == 3 || part == 6; }
    static bool NearY(u8 part) { return part <= 2; }

    // One axis of the rectangle: its start and length, the increment and the limits.
    static void Step(float& at, float& length, float inc, float low, float high, float minimum, bool move, bool near,
                     bool resize)
    {
        if (move)
        {
            // The upper limit is applied last and wins. In 0 to 100, a length of 20 at 70 moved by
            // 15 stops at 80; a length of 120 ends up at -20.
            at = std::min(std::max(at + inc, low), high - length);
        }
        else if (resize && near)
        {
            // The far edge stays put while the start moves. With start 10, length 50, increment
            // -20 and low 0, the length would be 70 and the start -10; the limit gives start 0 and
            // length 60, still ending at 60.
            const float nw = std::max(length - inc, minimum);
            const float nx = std::max(at + length - nw, low);
            length = at + length - nx;
            at = nx;
        }
        else if (resize)
        {
            // The minimum is applied last, so it wins over the space left. With start 10, length
            // 50, increment 60 and high 100, the length becomes 90.
            length = std::max(std::min(length + inc, high - at), minimum);
        }
    }
};

Zone::Zone()
{
    m_class = &kObjectType;
    SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    SetBounds(*this, kSizeKey, Size(1.0f, 1.0f), kLargest);
}

void Zone::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    static constexpr Key kNames[5] = {Key("move-x"), Key("move-y"), Key("resize-x"), Key("resize-y"), Key("bounds")};
    if (object.Get() && object->Is<ObjectOf<bool>>())
        for (u8 i = 0; i < 5; ++i)
            if (address.GetKey() == kNames[i])
                SetFlag(static_cast<u8>(1u << i), static_cast<ObjectOf<bool>&>(*object).GetValue());
    RAZ::Object::OnStoreObject(address, std::move(object));
}

void Zone::EnableMove(bool x, bool y)
{
    SetFlag(kMoveX, x);
    SetFlag(kMoveY, y);
}

void Zone::EnableResize(bool x, bool y)
{
    SetFlag(kResizeX, x);
    SetFlag(kResizeY, y);
}

void Zone::SetRect(const Rect& rect)
{
    if (!(rect.origin == position))
    {
        Core::Object::SetPosition(rect.origin);
        // The parent redraws because the place being left belongs to its area.
        GetParent().Redraw();
    }
    SetSize(rect.size);
}

void Zone::SetSize(const Size& size)
{
    const Tuple<Size, Size> bounds = GetBounds(*this, kSizeKey);
    // An unchanged size returns early, so a drag step that only moves the zone does not store its
    // bounds again.
    if (bounds.Get<0>() == size && bounds.Get<1>() == kLargest) return;
    SetBounds(*this, kSizeKey, size, kLargest);
}

Core::Return Zone::OnMouseOver(Core::MouseOver, u8)
{
    if ((mouse & 3) == 0) return 0;
    RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    Point at = position;
    Scale s = scale;
    for (RAZ::Object* p = &GetParent(); p != null; p = &p->GetParent())
    {
        // Climbs to window coordinates one parent at a time: position 10 inside a parent at 30
        // with scale 2 becomes 50.
        at = Point(at.x * p->scale.x + p->position.x, at.y * p->scale.y + p->position.y);
        s = Scale(s.x * p->scale.x, s.y * p->scale.y);
    }
    const Point pointer = GetWindow().GetMousePosition();
    const Point q((pointer.x - at.x) / s.x, (pointer.y - at.y) / s.y);
    const Scale ps = GetParent().scale;
    // Dividing by the parent's scale keeps the grip equally wide on screen as that scale changes:
    // a width of 8 under scale 2 is 4 local units. The absolute value is for mirrored parents,
    // whose scale is negative.
    const float ex = std::fabs(edgeWidth / ps.x), ey = std::fabs(edgeWidth / ps.y);
    const float w = size.width, h = size.height;
    const Rect& b = Private::st_bounds;
    const bool rx = (zoneFlags & kResizeX) != 0, ry = (zoneFlags & kResizeY) != 0;
    // The far edge first along x, the near edge first along y.
    auto alongX = [&]() -> u8
    {
        // A zone narrower than the grip whose far side already touches the limit has no room to
        // grow that way, so the near edge is offered instead.
        if (q.x >= w - ex) return (w < ex && position.x + w + 0.0001f > b.origin.x + b.size.width) ? 3 : 5;
        return q.x < ex ? 3 : 4;
    };
    auto alongY = [&]() -> u8
    {
        if (q.y < ey) return (ps.y < 0.0f && h < ey && position.y - 0.0001f < 0.0f) ? 7 : 1;
        if (q.y >= h - ey) return (h < ey && position.y + h + 0.0001f > b.origin.y + b.size.height) ? 1 : 7;
        return 4;
    };
    u8 found = 4;
    if (rx && ry)
    {
        // Corners come before plain edges. For 100 by 60 with grips of 8, the point (95, 3) is
        // part 2 and (95, 30) is part 5.
        if (q.x >= w - ex)
            found = q.y < ey ? 2 : (q.y >= h - ey ? 8 : alongX());
        else if (q.x < ex)
            found = q.y < ey ? 0 : (q.y >= h - ey ? 6 : 3);
        else
            found = alongY();
    }
    else if (rx)
    {
        found = alongX();
    }
    else if (ry)
    {
        found = alongY();
    }
    if (found == 4)
    {
        // Part 9 means nothing to grab: click, drag and release then go to the base class.
        part = (zoneFlags & (kMoveX | kMoveY)) ? 4 : 9;
        hoverCursor = moveCursor;
        Core::Object::SetMouseCursor(moveCursor);
        return 1;
    }
    // Corner cursors swap when the parent is mirrored on exactly one axis.
    const bool mirrored = (ps.x < 0.0f) != (ps.y < 0.0f);
    u8 shape = (found == 3 || found == 5) ? 4 : 5;
    if (found == 0 || found == 8) shape = mirrored ? 7 : 6;
    if (found == 2 || found == 6) shape = mirrored ? 6 : 7;
    part = found;
    hoverCursor = shape;
    Core::Object::SetMouseCursor(shape);
    return 2;
}

u8 Zone::OnMouseClick(u8 flags)
{
    // The right button never starts a drag; part 9 also keeps the matching release from sending an
    // end message without a begin.
    if (flags & 1) part = 9;
    if (part > 8) return RAZ::Object::OnMouseClick(flags);
    Private::st_drag_z = Point();
    Private::st_rect = Rect(position, size);
    TransactionMsg::Emit(*this, static_cast<Transaction>(kTransactionBegin), static_cast<u32>(part));
    Core::Object::SetMouseCursor(0);
    if (part != 4)
    {
        // The modifier starts over from the asked size alone, so that bounds stored beside it
        // by others do not hold the drag back; the axis not being resized keeps that size.
        const Size asked = GetSize();
        ClearBounds(*this, kSizeKey);
        SetBounds(*this, kSizeKey, asked, kLargest);
        // The rectangle began with the laid-out size. If layout made a width of 200 from an asked
        // 150, a drag of the height alone would otherwise store 200 as the asked width.
        if (!Private::ResizesX(part)) Private::st_rect.size.width = asked.width;
        if (!Private::ResizesY(part)) Private::st_rect.size.height = asked.height;
    }
    else if (layoutData.alignFlags & 3)
    {
        SendTop();
    }
    const Size parentSize = GetParent().size;
    // Taken once per press, in the parent's own coordinates; a parent resized during the drag does
    // not change the limits.
    Private::st_bounds = (zoneFlags & kBounds) ? Rect(0.0f, 0.0f, parentSize.width, parentSize.height) : Private::st_noclip;
    return Core::kMouseCaptureDrag;
}

void Zone::OnMouseDrag(const Point& delta)
{
    if (part > 8)
    {
        RAZ::Object::OnMouseDrag(delta);
        return;
    }
    // The zone's own scale is left out, because position and size are in the parent's units. A
    // pointer delta of 30 under a combined scale of 2 is 15 units; if 12 were applied before, the
    // increment is 3.
    Scale s = GetParent().scale;
    for (RAZ::Object* p = &GetParent().GetParent(); p != Strova::Detail::NullInstance<RAZ::Object>::instance;
         p = &p->GetParent())
        s = Scale(s.x * p->scale.x, s.y * p->scale.y);
    const Point d(delta.x / s.x, delta.y / s.y);
    const Point inc(d.x - Private::st_drag_z.x, d.y - Private::st_drag_z.y);
    // Stored even when a limit cuts the increment short, so overshoot is forgotten and the
    // rectangle follows as soon as the pointer turns back.
    Private::st_drag_z = d;
    Rect& r = Private::st_rect;
    const Rect& b = Private::st_bounds;
    const bool body = part == 4;
    Private::Step(r.origin.x, r.size.width, inc.x, b.origin.x, b.origin.x + b.size.width, Private::st_min.width,
                  body && (zoneFlags & kMoveX), Private::NearX(part), !body && Private::ResizesX(part));
    Private::Step(r.origin.y, r.size.height, inc.y, b.origin.y, b.origin.y + b.size.height, Private::st_min.height,
                  body && (zoneFlags & kMoveY), Private::NearY(part), !body && Private::ResizesY(part));
    // Applied before the perform message, so listeners find the new position and asked size.
    SetRect(r);
    Realign();
    TransactionMsg::Emit(*this, static_cast<Transaction>(kTransactionPerform), static_cast<u32>(part));
}

void Zone::OnMouseRelease()
{
    if (part > 8)
    {
        RAZ::Object::OnMouseRelease();
        return;
    }
    // Brings back the shape chosen while hovering, which the press had replaced with 0.
    Core::Object::SetMouseCursor(hoverCursor);
    TransactionMsg::Emit(*this, static_cast<Transaction>(kTransactionEnd), static_cast<u32>(part));
}

Size Zone::GetSize() const { return GetBounds(*this, kSizeKey).Get<0>(); }
} // namespace Strova::RAZ
