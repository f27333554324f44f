/*
 * Lays out a scroll bar and turns drags and presses on it into offsets in range units. SetRange
 * stores the total, the visible part and the start; the alignment maps them to the track and
 * leaves the factor in scale, which the drag and press handlers use to map back. A drag of the
 * thumb arrives in OnMessage, updates the range and goes out as a new transaction, while a press
 * beside the thumb goes out as "Jump". During a drag dragLock selects an alignment that moves the
 * visible bar but leaves the held thumb alone.
 */
#include "strova/glx/range.h"

#include "strova/core/binder.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Range::kObjectType(&AbstractViewBar::kObjectType, &RunTimeTypeIndex<Range>::value, "RAZ::Range",
                                     Key("RAZ::Range"));

struct Range::Private
{
    // Hides the cursors and remembers the pointer across the axis; the release puts it back.
    static void LockMouse(Range& range, bool vertical);
    static void ReleaseMouse(Range& range);

    // Position, size and style minimum may be stale until the object is brought up to date, so
    // callers run this before reading them.
    static void Up(RAZ::Object& object)
    {
        Core::Context access;
        Core::Object::BringUpToDate(object);
    }

    // The bar is at least as thick and long as its own style and the shown bar's ask.
    static void OnAccommodate(RAZ::Object& object, Strova::Object& data)
    {
        Range& r = static_cast<Range&>(object);
        Up(r.bar);
        const Size& own = r.layoutData.cstyle->min;
        const Size& shown = r.bar.layoutData.cstyle->min;
        r.layoutData.measured = Size(std::max(own.width, shown.width), std::max(own.height, shown.height));
        r.renderer->OnAccommodate(r, data);
    }

    // The arguments are bits 1, 2 and 4 of the index built in OnSetLayout.
    template <bool kVertical, bool kInverted, bool kLocked> struct OnAlign
    {
        static void Call(RAZ::Object& object, Strova::Object& data)
        {
            Range& r = static_cast<Range&>(object);
            const float length = kVertical ? r.size.height : r.size.width;
            const float thickness = kVertical ? r.size.width : r.size.height;
            // SetRange keeps range at 0.0001 or more, so this never divides by zero.
            r.scale = length / r.range;
            Up(r.bar);
            const Size& minimum = r.bar.layoutData.cstyle->min;
            float p = r.position * r.scale;
            // The style's minimum keeps a small view visible. For a track of 200, range 1000, view
            // 50, position 100 and minimum 16, scale is 0.2, p is 20 and L is 16 instead of 10;
            // inverted, p becomes 200 - 16 - 20 = 164.
            const float L = std::max(r.view * r.scale, kVertical ? minimum.height : minimum.width);
            if constexpr (kInverted) p = (length - L) - p;
            const Size zoneSize = kVertical ? Size(thickness, L) : Size(L, thickness);
            if constexpr (!kLocked)
            {
                r.thumb.SetRect(Rect(kVertical ? Point(0.0f, p) : Point(p, 0.0f), zoneSize));
                if (!(r.thumb.size == zoneSize))
                {
                    r.thumb.Core::Object::SetSize(zoneSize);
                    r.thumb.Realign();
                }
            }
            // The visible bar snaps to whole units.
            const float at = std::nearbyint(p);
            // Rounds the far end rather than the length, so both edges land on whole units: p =
            // 20.4 and L = 16.3 give at = 20 and along = 17, ending at 37, the rounded 36.7.
            const float along = std::nearbyint(p - at + L);
            const float across = std::nearbyint(thickness);
            const Point barPosition = kVertical ? Point(0.0f, at) : Point(at, 0.0f);
            const Size barSize = kVertical ? Size(across, along) : Size(along, across);
            if (!(r.bar.position == barPosition) || !(r.bar.size == barSize))
            {
                r.bar.Core::Object::SetPosition(barPosition);
                r.bar.Core::Object::SetSize(barSize);
                r.bar.Realign();
            }
            r.renderer->OnAlign(r, data);
        }
    };
};

// Shared by all bars, which works because one pointer can hold only one jump at a time.
float Range::st_ortholockpos = 0.0f;

Range::Range()
{
    m_class = &kObjectType;
    // The thumb only takes the pointer; the bar shows.
    if (GetOpacity(thumb, Key()) != 0.0f) SetOpacity(thumb, Key(), 0.0f, Detail::CStyle::kRenderFalse);
    thumb.SetMouseCursor(8);
    // The shown bar never takes the pointer, and the zone lies over it.
    bar.EnableMouse(false, false);
    bar.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    bar.SetParent(*this);
    thumb.SetParent(*this);
}

Range::~Range()
{
    // Both children are members, so they leave the tree before their own destruction begins.
    bar.Detach();
    thumb.Detach();
}

// The limits build on each other: the view is cut to the total, then the start to what the view
// leaves. A total of 100, start 90 and visible 30 give position 70. Unchanged values return before
// the realignment.
void Range::SetRange(float total, float start, float visible)
{
    const float r = std::max(total, 0.0001f);
    const float v = std::min(visible, r);
    const float p = std::min(std::max(start, 0.0f), r - v);
    if (r == range && v == view && p == position) return;
    range = r;
    view = v;
    position = p;
    Realign();
}

void Range::OnSetStyle(const Style& style)
{
    const Style& child = *style.QueryChildByID(Key("bar"), Strova::Detail::NullInstance<Style>::instance);
    thumb.SetStyle(child);
    bar.SetStyle(child);
}

void Range::OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                        Core::LayoutFunction& alignFunction)
{
    RAZ::Object::OnSetLayout(layoutData, accommodateFunction, alignFunction);
    // Axis and inversion come from the low bits and an open drag adds 4, so a vertical, inverted
    // bar being dragged uses entry 7. The base call above must come first, as the functions it
    // sets are replaced here.
    const u8 byte = static_cast<u8>(this->layoutData.cstyle->layoutBits | this->layoutData.layoutFlags);
    const u32 index = (byte | dragLock) & 7;
    accommodateFunction = &Private::OnAccommodate;
    alignFunction = Strova::Detail::TBinder<Private::OnAlign, 3>::kFunctions[index];
    const bool vertical = (index & 1) != 0;
    thumb.EnableMove(!vertical, vertical);
    thumb.EnableResize(resizable && !vertical, resizable && vertical);
}

bool Range::OnMessage(RAZ::Object& source, Msg& message)
{
    if (message.key != Keys::kTransaction || &source != &thumb) return false;
    const Transaction stage = IsTransaction(message);
    if (stage == kTransactionBegin || stage == kTransactionEnd || stage == kTransactionCancel)
    {
        // Must be set before the rebuild, because OnSetLayout reads it to choose the alignment
        // function.
        dragLock = stage == kTransactionBegin ? 4 : 0;
        RebuildLayout(true);
    }
    // The held zone's place and length, back in range units. Its length is the one the drag
    // asks for: the layout is locked while the zone is held, so its laid-out size is the old one.
    const u8 flow = static_cast<u8>(layoutData.layoutFlags);
    const bool vertical = (flow & kFlowY) != 0;
    const float u = 1.0f / scale;
    Private::Up(thumb);
    float offset = Detail::AxisOf(thumb.position, vertical) * u;
    const float visible = Detail::AxisOf(thumb.GetSize(), vertical) * u;
    // Undoes the mirroring of the alignment: with range 100, visible 20 and a thumb at 30, the
    // offset is 50.
    if (flow & kFlowInvert) offset = range - visible - offset;
    if (snap != 0.0f)
    {
        const float q = offset / snap;
        float rem = offset - std::floor(q) * snap;
        if (rem < 0.0f) rem += snap;
        // Within 8 pixels of a step at the scale where the visible part fills the bar.
        const float tolerance = view * 8.0f / (vertical ? size.height : size.width);
        // Catches the offset on either side of a step. With snap 10, view 50 and a track of 200
        // the tolerance is 2; offset 39 leaves a remainder of 9, above 8, and becomes 40.
        if (rem < tolerance || rem > snap - tolerance) offset = snap * std::nearbyint(q);
    }
    SetRange(range, offset, visible);
    // A message without an index counts as 4, and the cap at 8 bounds the table row read below.
    const u32 index = std::min<u32>(ReadArgument<u32>(message, Keys::kIndex, 4u), 8u);
    TransactionMsg report(stage, 0u);
    Detail::ArgumentSetter<float>::Call(report, Key("offset"), offset);
    Detail::ArgumentSetter<float>::Call(report, Key("range"), visible);
    Detail::ArgumentSetter<Orientation>::Call(report, Key("edge"),
                                              static_cast<Orientation>(Detail::kAlignmentToOrientation[index][vertical ? 1 : 0]));
    Emit(report);
    return true;
}
u8 Range::OnMouseClick(u8 flags)
{
    if (flags & 1) return RAZ::Object::OnMouseClick(flags);
    const u8 flow = static_cast<u8>(layoutData.layoutFlags);
    const bool vertical = (flow & kFlowY) != 0;
    // Left, top, right, bottom: the pointer is measured from the bar's start.
    static constexpr u8 kJumpOrigin[4] = {3, 1, 5, 7};
    const u8 j = kJumpOrigin[flow & 3];
    const Point local = GetMousePosition(*this);
    const float u = 1.0f / scale;
    const float along = vertical ? Detail::kAlignOrigin[j].y * size.height + Detail::kAlignInvert[j].y * local.y
                                 : Detail::kAlignOrigin[j].x * size.width + Detail::kAlignInvert[j].x * local.x;
    // Centres the view on the pointer within the range: 100 along the track at scale 0.2 is 500,
    // and a view of 50 starts at 475.
    const float target = std::min(std::max(along * u - view * 0.5f, 0.0f), range - view);
    Event jump(Key("Jump"));
    Detail::ArgumentSetter<float>::Call(jump, Key("offset"), target);
    // When Emit hands back the null object the press goes to the base class, and the mouse is not
    // locked.
    if (&Emit(jump) == Strova::Detail::NullInstance<RAZ::Object>::instance) return RAZ::Object::OnMouseClick(flags);
    Private::LockMouse(*this, vertical);
    return Core::kMouseCaptureDrag;
}

void Range::OnMouseRelease() { Private::ReleaseMouse(*this); }

void Range::Private::LockMouse(Range& range, bool vertical)
{
    range.Core::Object::SetMouseCursor(0);
    range.thumb.SetMouseCursor(0);
    const Point& mouse = range.GetWindow().GetMousePosition();
    st_ortholockpos = vertical ? mouse.x : mouse.y;
}

void Range::Private::ReleaseMouse(Range& range)
{
    // The pointer goes back onto the line where the press happened.
    Window& window = range.GetWindow();
    const Point& mouse = window.GetMousePosition();
    const bool vertical = (range.layoutData.layoutFlags & kFlowY) != 0;
    // Along the bar the pointer stays where it was released; across it returns to the press. A
    // vertical bar pressed at x = 300.6 and released at (340, 512.8) puts it at (300, 512).
    const float along = std::trunc(vertical ? mouse.y : mouse.x), across = std::trunc(st_ortholockpos);
    window.SetMousePosition(vertical ? Point(across, along) : Point(along, across));
    range.Core::Object::SetMouseCursor(1);
    range.thumb.SetMouseCursor(8);
}
} // namespace Strova::RAZ
