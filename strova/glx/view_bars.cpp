/*
 * Shows which part of a viewport's content is visible and turns presses and drags into requests to
 * move it. A bar receives total, offset and visible range through SetRange and lays itself out
 * from them. Input goes the other way: a drag becomes transaction messages and a page button a
 * Jump message, both handled by ViewPort::OnMessage, while the zoom toggle calls Zoom directly.
 * The state of a drag is static, shared by all zoom bars and set up at the press.
 */
#include "strova/glx/view_bars.h"

#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ
{
namespace
{
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }

void BringUp(RAZ::Object& object)
{
    Core::Context access;
    Core::Object::BringUpToDate(object);
}

bool IsY(const RAZ::Object& bar) { return (bar.layoutData.layoutFlags & kFlowY) != 0; }
} // namespace

float ZoomBar::st_zoompos = 0.0f;
Point ZoomBar::st_dragz;
float ZoomBar::st_range = 0.0f;
float ZoomBar::st_vo = 0.0f;
float ZoomBar::st_vr = 0.0f;

struct ZoomBar::Private
{
    template <bool kY> struct OnAlign
    {
        static void Call(RAZ::Object& object, Strova::Object& data)
        {
            ZoomBar& z = static_cast<ZoomBar&>(object);
            z.standardAligner(z, data);
            const float length = Detail::AxisOf(z.size, kY);
            const float k = length / z.total;
            const float start = std::nearbyint(z.offset * k);
            // With a length of 100, a total of 300, an offset of 50 and a range of 100, the thumb
            // starts at 17 and is 33 long. It never gets shorter than minimumThumb.
            const float along = std::max(z.minimumThumb, std::nearbyint(k * z.range + start) - start);
            const float across = Detail::AxisOf(z.size, !kY);
            const Point at = kY ? Point(0.0f, start) : Point(start, 0.0f);
            const Size extent = kY ? Size(across, along) : Size(along, across);
            // Stops here when nothing moved, so that an alignment pass does not ask for another
            // one each time.
            if (z.thumb.position == at && z.thumb.size == extent) return;
            z.thumb.Core::Object::SetPosition(at);
            z.thumb.Core::Object::SetSize(extent);
            z.thumb.Realign();
        }
    };
};

ZoomBar::ZoomBar()
{
    // Run-time type checks see an AbstractViewBar, which is what ViewPort::OnMessage requires of
    // the sender of a transaction.
    m_class = &AbstractViewBar::kObjectType;
    Core::Object::SetMouseCursor(12);
    // The thumb takes no mouse input itself; the bar handles a press anywhere along its length.
    thumb.EnableMouse(false, false);
    thumb.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    thumb.SetParent(*this);
}

// The thumb is a member, so it must leave the object tree before its storage goes with the bar.
ZoomBar::~ZoomBar() { thumb.Detach(); }

void ZoomBar::SetRange(float newTotal, float start, float visible)
{
    // A remembered zoom belongs to the content it was made on.
    if (newTotal != total) savedOffset = savedRange = 0.0f;
    total = newTotal;
    offset = start;
    range = visible;
    Realign();
}

void ZoomBar::OnSetStyle(const Style& style)
{
    if (const Style* bar = style.QueryChildByID(Key("bar"), nullptr)) thumb.SetStyle(*bar);
    // The thumb's computed style is read on the next line and has to be current by then.
    BringUp(thumb);
    minimumThumb = std::max(Detail::AxisOf(thumb.layoutData.cstyle->min, IsY(*this)), 16.0f);
}

void ZoomBar::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                          Core::LayoutFunction& alignFunction)
{
    const u8 byte = ApplyStyle();
    const Detail::LayoutPair standard = Detail::GetStandardLayout(byte);
    accommodateFunction = standard.accommodate;
    // Kept because the aligner installed below still runs the standard one before it places the
    // thumb.
    standardAligner = standard.align;
    alignFunction = IsY(*this) ? &Private::OnAlign<true>::Call : &Private::OnAlign<false>::Call;
}

u8 ZoomBar::OnMouseClick(u8 flags)
{
    ViewPort* viewport = FindContainingViewPort(*this);
    if (!viewport) return Core::kMouseCaptureNone;
    const bool y = IsY(*this);
    ViewPort::View& view = viewport->GetView();
    // Read at the press and used by the whole drag that follows, so OnMouseDrag need not look up
    // the viewport.
    minimumRange = Detail::AxisOf(view.GetMinRange(), y);
    if (flags & 1)
    {
        const float duration = (System::GetModifierKeys() & System::kModifierShift) ? 4.0f : 0.25f;
        const float max = Detail::AxisOf(view.GetMaxRange(), y);
        // Three cases: a partial view is remembered and opened to the whole extent; a whole view
        // goes back to the remembered one; without one it goes to the middle half, which for an
        // extent of 200 is offset 50 and range 100.
        if (range != max)
        {
            savedOffset = offset;
            savedRange = range;
            Zoom(*viewport, y, duration, 0.0f, max, 0.0f);
        }
        else if (savedRange != 0.0f)
        {
            Zoom(*viewport, y, duration, savedOffset, savedRange, 0.0f);
        }
        else
        {
            savedOffset = max * 0.25f;
            savedRange = max * 0.5f;
            Zoom(*viewport, y, duration, savedOffset, savedRange, 0.0f);
        }
        return Core::kMouseCaptureClick;
    }
    // The viewport applies every stage alike, so the opening message carries the current values
    // and leaves the view in place.
    EmitTransaction(kTransactionBegin, offset, range);
    const float length = Detail::AxisOf(size, y);
    const float l = std::min(std::max(Detail::AxisOf(GetMousePosition(*this), y), 0.0f), length);
    // The bar stands for the visible part: the content position under the pointer.
    st_zoompos = l * range / length + offset;
    st_dragz = Point();
    st_range = total;
    st_vo = offset;
    st_vr = range;
    // The drag makes a zoom of its own, so the toggle must not return to an older one.
    savedOffset = savedRange = 0.0f;
    return Core::kMouseCaptureIncremental;
}

void ZoomBar::OnMouseDrag(const Point& p)
{
    const Point d(st_dragz.x - p.x, st_dragz.y - p.y);
    if (d.x == 0.0f && d.y == 0.0f) return;
    st_dragz = p;
    const bool y = IsY(*this);
    const float length = Detail::AxisOf(size, y);
    // The small terms keep the quotient defined when one difference is 0. A move of 4 by 1 gives
    // about 4 and counts as horizontal.
    const bool horizontal = (std::fabs(d.x) + 0.00001f) / (std::fabs(d.y) + 0.00001f) > 2.0f;
    const u8 held = System::GetModifierKeys();
    const bool shift = (held & System::kModifierShift) != 0, command = (held & System::kModifierCommand) != 0,
               option = (held & System::kModifierOption) != 0;
    // Across the bar zooms, along it pans; a mostly horizontal move without shift or command
    // only pans, and option never zooms.
    const float z = ((!shift && !command && horizontal) || option) ? 0.0f : 8.0f * Detail::AxisOf(d, !y);
    // With command the anchor is the start of the view, so f below is 0 and the start stays in
    // place while zooming.
    const float anchor = command ? st_vo : st_zoompos;
    // A bar of length 200, a range of 50 and 25 pixels across give z = 200 and a new range of 50 *
    // 200 / 400 = 25. The inner maximum keeps the divisor positive on a strong move the other way.
    const float n = std::max(st_vr * length / std::max(z + length, 1.0f), minimumRange);
    const float panScale = option ? st_range : n;
    const float f = std::min(std::max((anchor - st_vo) / st_vr, 0.0f), 1.0f);
    const float pan = (shift || command) ? 0.0f : panScale * Detail::AxisOf(d, y) / length;
    // f is the anchor's place within the view, and the change of range is split around it. Offset
    // 40, range 50 and anchor 65 give f = 0.5; a new range of 30 moves the offset to 50, so 65 is
    // still in the middle.
    st_vo -= f * (n - st_vr) + pan;
    st_vr = n;
    // The anchor follows the pan and is held inside the new view, so the next step zooms around a
    // visible point.
    st_zoompos = std::min(std::max(st_zoompos - pan, st_vo), st_vo + n);
    EmitTransaction(kTransactionPerform, st_vo, st_vr);
}

// Closes with the values the bar was last given, not with the drag's own figures, which may lie
// outside the content.
void ZoomBar::OnMouseRelease() { EmitTransaction(kTransactionEnd, offset, range); }

void ZoomBar::EmitTransaction(u32 stage, float start, float visible)
{
    TransactionMsg report(static_cast<Transaction>(stage), 0u);
    Detail::ArgumentSetter<float>::Call(report, Key("offset"), start);
    Detail::ArgumentSetter<float>::Call(report, Key("range"), visible);
    Detail::ArgumentSetter<Orientation>::Call(report, Key("edge"), kOrientationCenter);
    Emit(report);
}

Paginator::Paginator()
{
    m_class = &AbstractViewBar::kObjectType;
    for (Button* button : {&previous, &next})
    {
        button->SetParent(*this);
        // Both buttons start hidden, matching the two shown flags; OnUpdate fades in the ones that
        // are needed.
        SkipExit(*button, false);
    }
    EnableMouse(false, false);
}

Paginator::~Paginator()
{
    previous.Detach();
    next.Detach();
}

void Paginator::SetRange(float newTotal, float start, float visible)
{
    total = newTotal;
    offset = start;
    range = visible;
    Update();
}

void Paginator::OnSetStyle(const Style& style)
{
    previous.SetStyle(*style.QueryChildByID(Key("prev"), &NullStyle()));
    next.SetStyle(*style.QueryChildByID(Key("next"), &NullStyle()));
}

void Paginator::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                            Core::LayoutFunction& alignFunction)
{
    const Detail::LayoutPair standard = layoutSelector(ApplyStyle());
    accommodateFunction = standard.accommodate;
    alignFunction = standard.align;
    if (IsY(*this))
    {
        previous.SetAlignment(kPositioningFloat, kOrientationFit, kOrientationNear);
        next.SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFar);
    }
    else
    {
        previous.SetAlignment(kPositioningFloat, kOrientationNear, kOrientationFit);
        next.SetAlignment(kPositioningFloat, kOrientationFar, kOrientationFit);
    }
    previous.SetParent(*this);
    next.SetParent(*this);
}

void Paginator::OnUpdate()
{
    const bool wanted[2] = {offset != 0.0f, offset < total - range};
    bool* shown[2] = {&previousShown, &nextShown};
    RAZ::Object* buttons[2] = {&previous, &next};
    for (u32 i = 0; i < 2; ++i)
    {
        // Acts on changes only, so a fade is not started again by every scroll step.
        if (wanted[i] == *shown[i]) continue;
        *shown[i] = wanted[i];
        if (wanted[i])
        {
            buttons[i]->SetParent(*this);
            Enter(*buttons[i], kEnterFade);
        }
        else
        {
            Exit(*buttons[i], false);
        }
    }
}

bool Paginator::OnMessage(RAZ::Object& source, Msg& message)
{
    if (message.key != Keys::kMouseDown) return false;
    ViewPort* viewport = FindContainingViewPort(*this);
    if (!viewport) return false;
    Core::Object* first = viewport->GetContent().GetFirstChild();
    if (!first || (&source != &previous && &source != &next)) return false;
    RAZ::Object& item = static_cast<RAZ::Object&>(*first);
    BringUp(item);
    const bool y = IsY(*this);
    const Margin& m = item.layoutData.cstyle->margin;
    // A page is the first item with its margins: 90 plus 5 on either side steps by 100. The result
    // is not clamped here, because the scroll started by the Jump message limits its target.
    const float page = Detail::AxisOf(item.size, y) + (y ? m.top + m.bottom : m.left + m.right);
    Event jump(Key("Jump"));
    Detail::ArgumentSetter<float>::Call(jump, Key("offset"), &source == &previous ? offset - page : offset + page);
    Emit(jump);
    return true;
}
} // namespace Strova::RAZ
