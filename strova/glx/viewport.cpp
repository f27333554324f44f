/*
 * Places content inside a body object, ties it to a view and turns the wheel, keys, bar messages
 * and direct calls into changes of that view. Movement ends in the view's setters, which clamp it;
 * animated scrolls and zooms run as scenes under one key per axis, so stopping that key ends
 * either kind. Auto scroll, auto reveal, drag listeners and the link to a master are objects
 * stored on the viewport under typed addresses. They point back at the viewport, so its destructor
 * clears them before anything else.
 */
#include "strova/glx/viewport.h"

#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/desktop.h"
#include "strova/glx/exchange.h"
#include "strova/glx/range.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/view_bars.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"

#include <cmath>

namespace Strova::RAZ
{
const ObjectClass AbstractViewBar::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<AbstractViewBar>::value,
                                               "AbstractViewBar", Key("AbstractViewBar"));
const ObjectClass ViewPort::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<ViewPort>::value, "RAZ::ViewPort",
                                        Key("RAZ::ViewPort"));
const ObjectClass ViewPort::CStyle::kObjectType(&Strova::Object::kObjectType,
                                                &RunTimeTypeIndex<ViewPort::CStyle>::value, "RAZ::ViewPort::CStyle",
                                                Key("RAZ::ViewPort::CStyle"));

AbstractViewBar::AbstractViewBar() { m_class = &kObjectType; }

namespace
{
constexpr Key kMaster{"Master"}, kJump{"Jump"}, kOffsetArgument{"offset"}, kRangeArgument{"range"};

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }
// The view is stored under this address both on the viewport and on its content, so either one can
// be asked for it.
Address ViewAddress() { return Address(Data::Detail::TypeIndexOf<ViewCoordinates>(), Key()); }

// The cast is unchecked: the address must carry the type index of T, or the result is a pointer of
// the wrong type. Null means that nothing was found.
template <class T> T* FindStored(const Data::Dynamic& table, Address address)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(address, found);
    return static_cast<T*>(found);
}

const Key* FindKeyProperty(const Style& style, Key key)
{
    const auto* value = FindStored<ObjectOf<Key>>(style, Address(Data::Detail::TypeIndexOf<ObjectOf<Key>>(), key));
    return value ? &value->GetValue() : nullptr;
}

// The slave's link to its master.
struct MasterLink : public Strova::Object
{
    static const ObjectClass kObjectType;
    explicit MasterLink(RAZ::Object& master) : weak(master) { m_class = &kObjectType; }
    // Weak, so that a slave does not keep its master alive; users test IsAlive first.
    Strova::Detail::WeakReference<RAZ::Object> weak;
};
const ObjectClass MasterLink::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<MasterLink>::value,
                                          "RAZ::ViewPort::MasterLink", Key("RAZ::ViewPort::MasterLink"));

// Where the last wheel zoom held the content, before the offset was floored to a pixel, and
// the zoom it started.
struct WheelAnchor : public Strova::Object
{
    static const ObjectClass kObjectType;
    WheelAnchor() { m_class = &kObjectType; }
    float pointer = 0.0f; // window pixels from the body's left
    float point = 0.0f;   // content units under the pointer
    float fromOffset = 0.0f, fromRange = 0.0f, toOffset = 0.0f, toRange = 0.0f;

    // Whether the view is still on the way of that zoom (its start, its end or between): then
    // nothing else has moved it, and no clamp has.
    bool Holds(float pointerNow, float offset, float range, float pixel) const
    {
        // A notch without vertical movement leaves both ranges equal, and the division below would
        // then be by zero.
        if (pointerNow != pointer || toRange == fromRange) return false;
        const float t = (range - fromRange) / (toRange - fromRange);
        // Written as a negated range test so that a NaN fails it too. The small tolerance absorbs
        // rounding at both ends of the zoom.
        if (!(t >= -1e-4f && t <= 1.0f + 1e-4f)) return false;
        // Zoom moves offset and range by the same fraction, so an undisturbed view lies on a line.
        // From offset 0 and range 100 to offset 20 and range 60, a range of 80 must go with offset
        // 10. Snapping may shift the offset by half a pixel, hence the tolerance just above that.
        return std::abs(offset - (fromOffset + (toOffset - fromOffset) * t)) <= 0.51f * pixel;
    }
};
const ObjectClass WheelAnchor::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<WheelAnchor>::value,
                                           "RAZ::ViewPort::WheelAnchor", Key("RAZ::ViewPort::WheelAnchor"));
} // namespace

struct ViewPort::Private
{
    template <class Axis> struct ScrollTo;
    struct AutoScroll;
    struct DragListeners;
    struct AutoReveal;
    struct Sync;

    using ZoomBar = RAZ::ZoomBar;
    using Paginator = RAZ::Paginator;
    static AbstractViewBar& CreateNullBar(ViewPort&) { return Detail::GetNullViewBar(); }
    static AbstractViewBar& CreatePaginator(ViewPort&) { return *new (*Strova::Detail::kStandardAllocator) Paginator(); }
    static AbstractViewBar& CreateScrollBar(ViewPort&)
    {
        Range& bar = *new (*Strova::Detail::kStandardAllocator) Range();
        bar.EnableAutoFit(true, true, false);
        return bar;
    }
    static AbstractViewBar& CreateZoomBar(ViewPort&) { return *new (*Strova::Detail::kStandardAllocator) ZoomBar(); }
    static void DetachBars(ViewPort& viewport)
    {
        for (u32 a = 0; a < 2; ++a)
            Detail::RemoveViewBar(viewport, a);
    }
    static float CalculateReveal(View& view, bool axis, float position, float size, float margin)
    {
        const Size& max = view.GetMaxRange();
        return Detail::CalculateReveal(Detail::AxisOf(max, axis), Detail::AxisOf(view.GetOffset(), axis),
                                       Detail::AxisOf(view.GetViewRange(), axis), position, size, margin);
    }
};

namespace Detail
{
float CalculateReveal(float max, float offset, float range, float position, float size, float margin)
{
    // An item strictly inside the visible part needs no movement; one that touches either edge is
    // moved in by the margin.
    if (position > offset && position + size < offset + range) return offset;
    // With range 100, margin 10 and offset 0, an item of 20 at 250 gives 250 - 100 + 10 + 20 =
    // 180, so it ends 10 before the far edge at 280. For an item longer than the range less the
    // margin the sum reduces to the item's position, which keeps its start in view.
    const float n = position > offset ? position - range + margin + std::min(range - margin, size) : position - margin;
    return std::min(std::max(0.0f, n), max - range);
}

// Kept on the library's null object, so that it goes with the library.
template <class T, class... A> T& NullOnLibrary(A... arguments)
{
    // The object is created on first use and owned by the null object from then on. Later calls
    // return the same one, so their arguments have no effect.
    RAZ::Object& null = NullObject();
    const Address address(Data::Detail::TypeIndexOf<T>(), Key("null"));
    if (auto* found = FindStored<T>(null, address)) return *found;
    T& fresh = *new (*Strova::Detail::kStandardAllocator) T(arguments...);
    null.OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

AbstractViewBar& GetNullViewBar() { return NullOnLibrary<AbstractViewBar>(); }
ViewPort& GetNullViewPort() { return NullOnLibrary<ViewPort>(false, false, true); }
} // namespace Detail

// The eased scroll of one axis: the remaining distance shrinks at a fixed rate per second, so
// ticks that come early or late move it no slower or faster.
template <class Axis> struct ViewPort::Private::ScrollTo : public Animation
{
    static constexpr bool kY = std::is_same_v<Axis, Detail::YAxis>;
    // log2(0.001): a thousandth of the distance is left after one second.
    static constexpr float kLogFloor = -9.965784f;

    ScrollTo(ViewPort& owner, float position) : viewport(owner), view(owner.view)
    {
        const float limit = Detail::AxisOf(view->GetMaxRange(), kY) - Detail::AxisOf(view->GetViewRange(), kY);
        // Clamped before rounding, so callers may pass targets outside the content, as the Home
        // and End keys do.
        target = std::nearbyint(std::min(std::max(position, 0.0f), limit));
        current = Detail::AxisOf(view->GetOffset(), kY);
    }
    bool OnClock(float dt) override
    {
        const float offset = Detail::AxisOf(view->GetOffset(), kY);
        // The scroll ends once less than a pixel step is left or the viewport has no window. The
        // last move then goes exactly to the target, because the easing alone only approaches it.
        if (std::fabs(target - offset) >= Detail::AxisOf(view->GetPixelSize(), kY) && viewport->HasWindow())
        {
            // A tick of 1/60 second covers about 0.109 of the remaining distance, so 100 units
            // shrink by roughly 11. The maximum keeps a negative tick from moving the view away
            // from its target.
            const float f = 1.0f - std::exp2(kLogFloor * std::max(dt, 0.0f));
            // The unrounded position is carried from tick to tick. Adding to the rounded offset
            // instead would lose steps below half a unit, and a slow scroll would stand still
            // before its end.
            current += f * (target - current);
            MoveTo(std::nearbyint(current));
            return true;
        }
        MoveTo(target);
        return false;
    }
    void OnSkip() override { MoveTo(target); }
    void MoveTo(float value)
    {
        // Only this axis is replaced, so scrolls on x and y can run at the same time without
        // undoing each other.
        Point o = view->GetOffset();
        Detail::AxisOf(o, kY) = value;
        view->SetOffset(o);
    }

    static void Create(ViewPort& owner, float position)
    {
        // Zoom uses the same key for its axis, so a Stop on that key ends a scroll as well as a
        // zoom.
        RAZ::Play(owner, Key(kXY[kY]), *new (*Strova::Detail::kStandardAllocator) ScrollTo(owner, position));
    }
    static void Stop(ViewPort& owner) { RAZ::Stop(owner, Key(kXY[kY])); }

    Strova::Detail::WeakReference<RAZ::Object> viewport;
    Reference<View> view;
    float target;
    float current;
};

const ViewPort::BarFactory ViewPort::kCreateNullBar = &ViewPort::Private::CreateNullBar;
const ViewPort::BarFactory ViewPort::kCreatePaginator = &ViewPort::Private::CreatePaginator;
const ViewPort::BarFactory ViewPort::kCreateScrollBar = &ViewPort::Private::CreateScrollBar;

const ViewPort::ScrollFunction ViewPort::kScrollTo[2] = {&Private::ScrollTo<Detail::XAxis>::Create,
                                                         &Private::ScrollTo<Detail::YAxis>::Create};
const ViewPort::StopFunction ViewPort::kStopScrollTo[2] = {&Private::ScrollTo<Detail::XAxis>::Stop,
                                                           &Private::ScrollTo<Detail::YAxis>::Stop};

ViewPort::CStyle::CStyle(const Style& style)
    : body(style.QueryChildByID(Key("body"), &NullStyle())), content(style.QueryChildByID(Key("content"), &NullStyle())),
      x(style.QueryChildByID(Key("x"), &NullStyle())), y(style.QueryChildByID(Key("y"), &NullStyle()))
{
    m_class = &kObjectType;
    // Bit 0 stands for x and bit 1 for y. A style without the property leaves the bit at its
    // default, and any value other than "true" clears it.
    if (const Key* f = FindKeyProperty(*x, Key("float"))) floatFlags = static_cast<u8>((floatFlags & ~1) | (*f == Key("true")));
    if (const Key* f = FindKeyProperty(*y, Key("float")))
        floatFlags = static_cast<u8>((floatFlags & ~2) | ((*f == Key("true")) << 1));
}

ViewPort::CStyle& ViewPort::CStyle::Retrieve(const Style& style)
{
    // The record is built once per style and stored on it, so all viewports with that style share
    // it and the style owns it. The const_cast only adds this cached entry.
    const Address address(Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
    if (auto* found = FindStored<CStyle>(style, address)) return *found;
    CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
    const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

ViewPort::ViewPort(bool zoomable, bool invertX, bool invertY)
{
    m_class = &kObjectType;
    const BarConstructor standard(zoomable ? &Private::CreateZoomBar : &Private::CreateScrollBar);
    barConstructor[0] = standard;
    barConstructor[1] = standard;
    view = Detail::CreateView(zoomable, zoomable && invertX, zoomable && invertY);
    // A record exists from the start, because SetContent and OnSetStyle read through styleRecord
    // without a null test.
    styleRecord = &CStyle::Retrieve(NullStyle());
    body = &Detail::CreateViewPortBody(*this);
    content = &NullObject();
    // Bit 2 marks a zoomable viewport, 4 and 8 an inverted x and y. The inversion bits are kept
    // for scrolling viewports too, so a reader has to check IsZoomable as well, as the key
    // handling does.
    flags = static_cast<u8>((zoomable ? 2 : 0) | (invertX ? 4 : 0) | (invertY ? 8 : 0));
    Reference<Strova::Object> stored(view.Get());
    RAZ::Object::OnStoreObject(ViewAddress(), std::move(stored));
    body->EnableAutoFit(false, false, false);
    body->EnableClip(true, true);
    body->EnableMouse(false, false);
    // Until real bars are built both entries point at the shared null bar, so code can call a bar
    // without testing for one.
    bar[0] = &Detail::GetNullViewBar();
    bar[1] = &Detail::GetNullViewBar();
    body->SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    body->SetParent(*this);
}

ViewPort::~ViewPort()
{
    // Scenes and listeners stored here go before the parts they point at.
    Data::Dynamic::Clear();
    for (u32 a = 0; a < 2; ++a)
        if (barState[a] != 0xFF) bar[a]->Detach();
    content->Detach();
    body->Detach();
}

void ViewPort::SetContent(RAZ::Object& newContent)
{
    // The new content may be the present one, whose Detach below could release the last reference
    // to it.
    Reference<RAZ::Object> keep(&newContent);
    RAZ::Object& old = *content;
    if (&old != &NullObject())
    {
        old.OnRemoveObject(ViewAddress());
        old.Detach();
    }
    // The null object means no content. It is shared, so it is given no view, style or parent.
    if (&newContent == &NullObject())
    {
        content = &newContent;
        return;
    }
    newContent.OnStoreObject(ViewAddress(), Reference<Strova::Object>(view.Get()));
    Detail::SetViewTarget(*view, newContent);
    content = &newContent;
    // Without a "content" entry in the viewport's style, the content keeps the style it came with.
    if (styleRecord->content != &NullStyle()) newContent.SetStyle(*styleRecord->content);
    newContent.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    newContent.SetParent(*body);
    newContent.SendBottom();
    // OnFocus hands the focus on to the content, so key presses arise there. Forwarding brings
    // them back to OnMessage, which handles the paging keys.
    Detail::BeginForwarding(*this, newContent, Keys::kKeyDown);
    Detail::BeginForwarding(*this, newContent, Keys::kKeyUp);
}

void ViewPort::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    // An object stored under the plain object type with an empty key also becomes the content.
    // This has to come first, as the reference is moved away by the base call below.
    if (object.Get() && address == Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key()))
        SetContent(static_cast<RAZ::Object&>(*object));
    RAZ::Object::OnStoreObject(address, std::move(object));
}

Strova::Object& ViewPort::operator()(Key key, Strova::Object& value)
{
    if ((key == Key("EnableViewBarX") || key == Key("EnableViewBarY")) && value.Is<ObjectOf<u8>>())
    {
        const bool on = static_cast<ObjectOf<u8>&>(value).GetValue() != 0;
        // EnableViewBars sets both axes, so the state of the one not named is read back and passed
        // through unchanged.
        const auto [x, y] = ViewBarsEnabled();
        if (key == Key("EnableViewBarX"))
            EnableViewBars(on, y);
        else
            EnableViewBars(x, on);
        return NullObject();
    }
    if (key == Key("SetContent") && value.Is<RAZ::Object>())
    {
        SetContent(static_cast<RAZ::Object&>(value));
        return value;
    }
    return RAZ::Object::operator()(key, value);
}

void ViewPort::EnableViewBars(bool x, bool y)
{
    Private::DetachBars(*this);
    // Bits 4 and 8 request a bar for x and y. An axis without a constructor stays off whatever the
    // caller asks for.
    barSwitches = static_cast<u8>((barSwitches & ~0x0C) | (x && !barConstructor[0].IsEmpty() ? 4 : 0) |
                                  (y && !barConstructor[1].IsEmpty() ? 8 : 0));
    RebuildLayout(true);
}

void ViewPort::SetViewBarCtrs(const BarConstructor& x, const BarConstructor& y, bool overlayX, bool overlayY)
{
    Private::DetachBars(*this);
    barConstructor[0] = x;
    barConstructor[1] = y;
    barOverlay[0] = overlayX;
    barOverlay[1] = overlayY;
    // An empty constructor switches its axis off, while a new constructor alone does not switch a
    // bar on.
    barSwitches = static_cast<u8>(barSwitches & (x.IsEmpty() ? ~4 : 0xFF) & (y.IsEmpty() ? ~8 : 0xFF));
    RebuildLayout(true);
}

void ViewPort::EnableClip(bool x, bool y)
{
    clipMask = static_cast<u8>((clipMask & ~3) | (x ? 1 : 0) | (y ? 2 : 0));
    // Which object does the clipping depends on the style, so the style is applied again to carry
    // the new mask over.
    OnSetStyle(GetStyle());
}

void ViewPort::OnFocus() { Core::desktop->SetFocus(*content); }

void ViewPort::OnSetStyle(const Style& style)
{
    styleRecord = &CStyle::Retrieve(style);
    // Both axes have to float for this; a single floating bar counts as not floating.
    const bool floating = styleRecord->floatFlags == 3;
    // On an axis that clips, either the viewport or its body does so, never both: the viewport
    // itself when the bars float, the body otherwise.
    Core::Object::EnableClip(floating && (clipMask & 1), floating && (clipMask & 2));
    body->EnableClip(!floating && (clipMask & 1), !floating && (clipMask & 2));
    Redraw();
    body->Redraw();
    body->SetStyle(*styleRecord->body);
    bar[0]->SetStyle(*styleRecord->x);
    bar[1]->SetStyle(*styleRecord->y);
    if (styleRecord->content != &NullStyle()) content->SetStyle(*styleRecord->content);
}

void ViewPort::StartScroll(bool axis, float target) { kScrollTo[axis](*this, target); }
void ViewPort::StopScroll(bool axis) { kStopScrollTo[axis](*this); }

void ViewPort::Reveal(bool axis, float position, float size, float margin, bool animate)
{
    const float t = Private::CalculateReveal(*view, axis, position, size, margin);
    if (animate)
    {
        StartScroll(axis, t);
        return;
    }
    Point o = view->GetOffset();
    Detail::AxisOf(o, axis) = t;
    view->SetOffset(o);
}

bool ViewPort::OnMessage(RAZ::Object& source, Msg& message)
{
    const Key key = message.key;
    const u8 modifiers = ReadArgument<Flags<u8>>(message, Keys::kModifiers, Flags<u8>()).value;
    const bool contentY = (content->layoutData.layoutFlags & kFlowY) != 0;
    // Content flow along y, the flip setting and modifier bit 8 each reverse the choice, and an
    // odd number of them selects y. Content that flows along y therefore uses y by default and x
    // while the modifier is held.
    const bool a = ((flipScrollAxis ? 1 : 0) + (contentY ? 1 : 0) + ((modifiers & 8) ? 1 : 0)) % 2 != 0;
    if (key == Keys::kMouseWheel)
    {
        const Point delta = ReadArgument<Point>(message, Keys::kDelta, Point());
        ViewPort* master = nullptr;
        if (auto* link = FindStored<MasterLink>(*this, Address(Data::Detail::TypeIndexOf<MasterLink>(), kMaster)))
            if (link->weak.IsAlive() && link->weak->Is<ViewPort>()) master = static_cast<ViewPort*>(link->weak.Get());
        if (IsZoomable())
        {
            // A master's zoom bar zooms its slaves too; a bar of its own zooms a viewport whose
            // master has none (a ruler that only mirrors it).
            const bool ownBar = bar[0].Get() != &Detail::GetNullViewBar();
            const bool masterBar = master && master->bar[0].Get() != &Detail::GetNullViewBar();
            if (!ownBar && !masterBar) return false;
            const float r = view->GetViewRange().width;
            // The wheel scales the range by a power of two: a delta of 2 halves it and a delta of
            // -2 doubles it, so equal steps back and forth return to the same zoom.
            const float r1 = std::exp2(-0.5f * delta.y) * r;
            Point position = body->position;
            float scale = body->scale.x;
            // Walks up through the parents to express the body's left edge in window coordinates
            // and to collect the horizontal scale, so that the pointer can be compared with it.
            for (RAZ::Object* p = &body->GetParent(); p != &NullObject(); p = &p->GetParent())
            {
                position = Point(position.x * p->scale.x + p->position.x, position.y * p->scale.y + p->position.y);
                scale *= p->scale.x;
            }
            const float m = GetWindow().GetMousePosition().x - position.x;
            // Called for its effect: it brings the extent up to date, which can rescale the view,
            // and so it comes before the offset and range are read.
            view->GetMaxRange();
            const float s = view->GetViewSize().width;
            float o = view->GetOffset().x;
            const float r0 = view->GetViewRange().width;
            // The drawn offset is floored to a pixel. Zooming on from it would move the point
            // under a pointer that stays by the lost fraction, grown by the zoom, at every notch,
            // so while the view is still on the way of the last notch's zoom, start from its point.
            const Address anchorAddress(Data::Detail::TypeIndexOf<WheelAnchor>(), Keys::kMouseWheel);
            WheelAnchor* anchor = FindStored<WheelAnchor>(*this, anchorAddress);
            if (anchor && anchor->Holds(m, o, r0, r0 / s)) o = anchor->point - r0 * m / (scale * s);
            // Keeps the content under the pointer in place. With offset 0, range 100, view size
            // 200 and the pointer at 50, the point is 25; zooming to a range of 50 gives offset
            // 12.5, and 12.5 + 50 * 50 / 200 is 25 again.
            const float o1 = o - (r1 - r0) * m / (scale * s);
            const float u = r1 / s;
            if (!anchor)
            {
                anchor = new (*Strova::Detail::kStandardAllocator) WheelAnchor();
                OnStoreObject(anchorAddress, Reference<Strova::Object>(anchor));
            }
            anchor->pointer = m;
            // Taken from the offset before flooring, so the lost fraction does not add up over
            // several notches.
            anchor->point = o + r0 * m / (scale * s);
            // The view's real offset, not the corrected one, because Zoom starts from there and
            // Holds checks the view against that path.
            anchor->fromOffset = view->GetOffset().x;
            anchor->fromRange = r0;
            // u is the pixel step of the zoomed view, so the offset is floored to a whole pixel of
            // the new scale.
            anchor->toOffset = u * std::floor(o1 / u);
            anchor->toRange = r1;
            Zoom(*this, false, 0.125f, anchor->toOffset, r1, 0.0f);
        }
        else
        {
            // A running scroll or zoom would overwrite the new offset on its next tick, so both
            // axes are stopped first.
            Stop(*this, Key(kXY[0]));
            Stop(*this, Key(kXY[1]));
            Scale wheel(1.0f, 1.0f);
            // The content can carry its own speed factors, stored under the wheel key; without
            // them both factors are 1.
            if (auto* stored = FindStored<ObjectOf<Scale>>(
                    *content, Address(Data::Detail::TypeIndexOf<ObjectOf<Scale>>(), Keys::kMouseWheel)))
                wheel = stored->GetValue();
            const Size p = view->GetPixelSize();
            const Point o = view->GetOffset();
            const float d[2] = {delta.x, delta.y};
            // When a is set, each wheel direction moves its own axis; otherwise the two are
            // crossed and a vertical turn moves x. A vertical delta of 1 with a set, factor 1 and
            // a pixel size of 1 lowers y by 20.
            view->SetOffset(Point(o.x - 40.0f * wheel.x * d[a ? 0 : 1] * p.width,
                                  o.y - 20.0f * wheel.y * d[a ? 1 : 0] * p.height));
        }
        Core::desktop->SetFocus(*this);
        return true;
    }
    if (key == Keys::kKeyDown)
    {
        const System::KeyCode code = ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::kKeyNone);
        if (code != System::kKeyHome && code != System::kKeyEnd && code != System::kKeyPageUp &&
            code != System::kKeyPageDown)
            return false;
        const float o = Detail::AxisOf(view->GetOffset(), a);
        const float r = Detail::AxisOf(view->GetViewRange(), a);
        const float page = IsZoomable() ? r * 0.5f : r + 1.0f;
        const float max = Detail::AxisOf(view->GetMaxRange(), a);
        // On an inverted axis of a zoomable viewport the paging keys work in the opposite
        // direction.
        const float sign = IsZoomable() && (flags & (a ? 8 : 4)) ? -1.0f : 1.0f;
        float target = o;
        switch (code)
        {
        // Home and End aim past the ends and rely on the clamp in ScrollTo: from offset 30 in an
        // extent of 100, Home asks for -70 and arrives at 0.
        case System::kKeyHome: target = o - sign * max; break;
        case System::kKeyEnd: target = o + sign * max; break;
        case System::kKeyPageUp: target = o - sign * page; break;
        default: target = o + sign * page; break;
        }
        StartScroll(a, target);
        return true;
    }
    if (key == kJump)
    {
        const float target = std::nearbyint(ReadArgument<float>(message, kOffsetArgument, 0.0f));
        // The message carries only an offset; the axis follows from the layout direction of the
        // sender.
        StartScroll((source.layoutData.layoutFlags & kFlowY) != 0, target);
        return true;
    }
    if (key == Keys::kTransaction && source.Is<AbstractViewBar>())
    {
        const bool axis = (source.layoutData.layoutFlags & kFlowY) != 0;
        if (IsZoomable())
        {
            Size r = view->GetViewRange();
            Detail::AxisOf(r, axis) = ReadArgument<float>(message, kRangeArgument, 0.0f);
            // The range is set before the offset, whose upper limit depends on it.
            view->SetViewRange(r);
        }
        else
        {
            // A scroll still running on this axis would pull the view back toward its own target
            // during the drag.
            StopScroll(axis);
        }
        Point o = view->GetOffset();
        Detail::AxisOf(o, axis) = ReadArgument<float>(message, kOffsetArgument, 0.0f);
        view->SetOffset(o);
        return true;
    }
    return false;
}

ViewPort* FindContainingViewPort(RAZ::Object& object)
{
    // The search starts with the object itself, so a viewport finds itself and not the one around
    // it.
    for (RAZ::Object* o = &object; o != &NullObject(); o = &o->GetParent())
        if (o->Is<ViewPort>()) return static_cast<ViewPort*>(o);
    return nullptr;
}

ViewPort& GetContainingViewPort(RAZ::Object& object)
{
    ViewPort* viewport = FindContainingViewPort(object);
    // Callers here need no null test: outside any viewport they get the shared null viewport.
    return viewport ? *viewport : Detail::GetNullViewPort();
}

ViewPort::View& GetContainingView(const RAZ::Object& object)
{
    ViewPort* viewport = FindContainingViewPort(const_cast<RAZ::Object&>(object));
    return viewport ? viewport->GetView() : Detail::GetNullView();
}

void SetStyle(ViewPort& viewport, const Style& style)
{
    viewport.SetStyle(style);
    // Unlike OnSetStyle, this also resets the content when the style has no "content" entry; it
    // then gets the null style.
    viewport.GetContent().SetStyle(*style.QueryChildByID(Key("content"), &NullStyle()));
}

void Zoom(ViewPort& viewport, bool axis, float duration, float position, float size, float margin)
{
    ViewPort::View& view = viewport.GetView();
    const float s = Detail::AxisOf(view.GetViewSize(), axis);
    // The margin is given in display pixels and converted at the new scale: a margin of 10 with a
    // size of 50 on 200 pixels is 2.5 units, so the view becomes 55 wide and starts 2.5 before the
    // position.
    const float u = margin * size / s;
    const float max = Detail::AxisOf(view.GetMaxRange(), axis);
    const float o0 = Detail::AxisOf(view.GetOffset(), axis);
    const float r0 = Detail::AxisOf(view.GetViewRange(), axis);
    Stop(viewport, Key(kXY[axis]));
    const float r1 = std::min(size + 2.0f * u, max);
    // Only the far end is limited here; a negative start is left to the clamp in the view.
    const float o1 = std::min(max - r1, position - u);
    // The callback outlives this call and may still run when the viewport is gone, so it must not
    // own or assume it.
    Strova::Detail::WeakReference<RAZ::Object> weak(viewport);
    auto step = [weak, axis, o0, r0, o1, r1](float t)
    {
        RAZ::Object& held = *weak.Get();
        if (!held.Is<ViewPort>()) return;
        ViewPort::View& v = static_cast<ViewPort&>(held).GetView();
        // The other axis gets its current values at every tick, so zooms on x and y can overlap.
        // SetView then applies offset and range as one change with one notification.
        Point o = v.GetOffset();
        Size r = v.GetViewRange();
        Detail::AxisOf(o, axis) = o0 + (o1 - o0) * t;
        Detail::AxisOf(r, axis) = r0 + (r1 - r0) * t;
        v.SetView(o, r);
    };
    Play(viewport, Key(kXY[axis]), CreateCallback(duration, FnOfType<void(float)>(step), kLinear));
}

void Reveal(ViewPort& viewport, bool axis, float p, float s, float g)
{
    ViewPort::View& view = viewport.GetView();
    const float max = Detail::AxisOf(view.GetMaxRange(), axis);
    const float o = Detail::AxisOf(view.GetOffset(), axis);
    const float r = Detail::AxisOf(view.GetViewRange(), axis);
    const float size = Detail::AxisOf(view.GetViewSize(), axis);
    // An item larger than the visible range cannot be shown by moving alone, so the view zooms out
    // to the item plus the margin on both sides.
    if (s > r)
    {
        Zoom(viewport, axis, 0.25f, p, s, g);
        return;
    }
    if (o <= p && p < o + r && p + s >= o && p + s < o + r) return;
    if (o < p && o + r > p + s)
    {
        Zoom(viewport, axis, 0.25f, o, r, 0.0f);
        return;
    }
    // Converts the margin from pixels to content units at the present zoom: 10 pixels with a range
    // of 100 on 200 pixels are 5 units.
    const float u = g * r / size;
    // Offset 0, range 100 and a margin of 5 units move an item of 20 at 150 to 150 - 100 + 5 + 20
    // = 75, so it ends 5 units before the far edge at 175.
    const float n = o >= p ? p - u : p - r + u + std::min(r - u, s);
    // The range stays as it is, so this zoom is simply an animated pan.
    Zoom(viewport, axis, 0.25f, std::min(std::max(0.0f, n), max - r), r, 0.0f);
}

void RevealAll(ViewPort& viewport)
{
    ViewPort::View& view = viewport.GetView();
    // With the whole extent visible the offset limit is 0, so the view also returns to its start.
    view.SetViewRange(view.GetMaxRange());
}

// Steps toward the edge the pointer stays near.
struct ViewPort::Private::AutoScroll : public Strova::Object
{
    static const ObjectClass kObjectType;
    static constexpr float kWait = 0.75f, kEdge = 48.0f;
    enum : u8
    {
        kTop = 1,
        kLeft = 3,
        kCenter = 4,
        kRight = 5,
        kBottom = 7,
    };

    AutoScroll(ViewPort& owner, bool alwaysOn, float stepSpeed) : viewport(&owner), speed(stepSpeed)
    {
        m_class = &kObjectType;
        listener = FnOfType<void(float)>([this](float dt) { OnClock(dt); });
        Core::desktop->clockSignal.Prepend(listener);
        // A drag that began inside the viewport goes on scrolling after the pointer leaves it. One
        // that began elsewhere has to be over the viewport, unless the caller asked for always.
        RAZ::Object& dragged = Core::desktop->GetDragSource();
        bool inside = false;
        for (RAZ::Object* o = &dragged; o != &NullObject(); o = &o->GetParent())
            inside = inside || o == &owner;
        always = alwaysOn || inside;
    }
    void OnClock(float dt)
    {
        ViewPort& v = *viewport;
        View& view = v.GetView();
        const Size s = view.GetViewSize();
        Point position = v.position;
        Scale scale = v.scale;
        // Collects position and scale up to the window, then inverts them to get the pointer in
        // the viewport's own coordinates.
        for (RAZ::Object* p = &v.GetParent(); p != &NullObject(); p = &p->GetParent())
        {
            position = Point(position.x * p->scale.x + p->position.x, position.y * p->scale.y + p->position.y);
            scale = Scale(scale.x * p->scale.x, scale.y * p->scale.y);
        }
        const Point mouse = v.GetWindow().GetMousePosition();
        const Point q((mouse.x - position.x) / scale.x, (mouse.y - position.y) / scale.y);
        const bool inside = q.x >= 0.0f && q.x < v.size.width && q.y >= 0.0f && q.y < v.size.height;
        const Size r = view.GetViewRange();
        const Size max = view.GetMaxRange();
        u8 zone = kCenter;
        if (inside || always)
        {
            // An axis that already shows everything is skipped. The horizontal edges are tested
            // first, so in a corner a viewport that can scroll both ways moves along x.
            if (q.x < kEdge && r.width < max.width)
                zone = kLeft;
            else if (r.width < max.width && q.x > s.width - kEdge)
                zone = kRight;
            else if (q.y < kEdge && r.height < max.height)
                zone = kTop;
            else if (r.height < max.height && q.y > s.height - kEdge)
                zone = kBottom;
        }
        // Entering another zone restarts the wait, so a pointer that merely crosses an edge does
        // not scroll. One that stays causes a step every 0.75 seconds.
        if (zone != state)
        {
            state = zone;
            timer = kWait;
        }
        timer -= dt;
        if (timer > 0.0f) return;
        timer = kWait;
        if (zone == kCenter) return;
        const bool axis = zone == kTop || zone == kBottom;
        const float range = Detail::AxisOf(r, axis);
        const float offset = Detail::AxisOf(view.GetOffset(), axis);
        // The speed is a fraction of the visible range: 0.5 of 400 moves by 200.
        const float step = std::nearbyint(speed * range);
        const float start = zone == kLeft || zone == kTop ? offset - step : offset + step;
        // The target is treated as an item as long as the range. Going forward this yields start
        // itself, going back start less the 48 unit margin, and both are held within the content.
        v.StartScroll(axis, CalculateReveal(view, axis, start, range, kEdge));
    }

    SignalListener<float> listener;
    // A plain pointer is enough, as the scroller is stored on the viewport and cleared first in
    // its destructor.
    ViewPort* viewport;
    float speed;
    // Matches none of the zones, so the first tick always counts as a change and starts the timer.
    u8 state = 9;
    float timer = 0.0f;
    bool always;
};
const ObjectClass ViewPort::Private::AutoScroll::kObjectType(&Strova::Object::kObjectType,
                                                             &RunTimeTypeIndex<ViewPort::Private::AutoScroll>::value,
                                                             "RAZ::ViewPort::AutoScroll", Key("RAZ::ViewPort::AutoScroll"));

// The desktop's drag start and end, while a drag runs.
struct ViewPort::Private::DragListeners : public Strova::Object
{
    static const ObjectClass kObjectType;
    explicit DragListeners(ViewPort& owner)
        : start(Core::desktop->dragStartSignal, FnOfType<void(RAZ::Object&)>([&owner](RAZ::Object&) {
              // Without a window there is no pointer position for the scroller's clock handler to
              // read.
              if (owner.HasWindow()) owner.StartAutoScroll(0.5f, false);
          })),
          end(Core::desktop->dragEndSignal, FnOfType<void(RAZ::Object&)>([&owner](RAZ::Object&) { owner.StopAutoScroll(); }))
    {
        m_class = &kObjectType;
    }
    SignalListener<RAZ::Object&> start;
    SignalListener<RAZ::Object&> end;
};
const ObjectClass ViewPort::Private::DragListeners::kObjectType(
    &Strova::Object::kObjectType, &RunTimeTypeIndex<ViewPort::Private::DragListeners>::value,
    "RAZ::ViewPort::DragListeners", Key("RAZ::ViewPort::DragListeners"));

void ViewPort::StartAutoScroll(float speed, bool always)
{
    auto* scroller = new (*Strova::Detail::kStandardAllocator) Private::AutoScroll(*this, always, speed);
    // A fixed address gives the viewport a single place for its scroller, which is also where
    // StopAutoScroll looks for it.
    OnStoreObject(Address(Data::Detail::TypeIndexOf<Private::AutoScroll>(), Key()), Reference<Strova::Object>(scroller));
}

void ViewPort::StopAutoScroll() { OnRemoveObject(Address(Data::Detail::TypeIndexOf<Private::AutoScroll>(), Key())); }

void ViewPort::EnableDragDropAutoScroll(bool enable)
{
    const Address address(Data::Detail::TypeIndexOf<Private::DragListeners>(), Key());
    if (!enable)
    {
        OnRemoveObject(address);
        return;
    }
    OnStoreObject(address, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Private::DragListeners(*this)));
}

// Shows the whole range whenever the content's extent changes.
struct ViewPort::Private::AutoReveal : public Strova::Object
{
    static const ObjectClass kObjectType;
    explicit AutoReveal(ViewPort& owner)
        : listener(owner.GetView().GetSignal(), FnOfType<void()>([this] { OnNotify(); })), viewport(&owner)
    {
        m_class = &kObjectType;
    }
    void OnNotify()
    {
        View& view = viewport->GetView();
        const Size max = view.GetMaxRange();
        // The signal is raised for every change of the view, the user's zooming included.
        // Comparing extents leaves such a zoom alone until the content itself grows or shrinks.
        if (max == seen) return;
        // Recorded before the call below, which raises the signal and comes back here; it then
        // finds the extent already seen.
        seen = max;
        view.SetViewRange(max);
    }
    SignalListener<> listener;
    ViewPort* viewport;
    Size seen;
};
const ObjectClass ViewPort::Private::AutoReveal::kObjectType(&Strova::Object::kObjectType,
                                                             &RunTimeTypeIndex<ViewPort::Private::AutoReveal>::value,
                                                             "RAZ::ViewPort::AutoReveal", Key("RAZ::ViewPort::AutoReveal"));

void EnableAutoRevealAll(ViewPort& viewport, bool enable)
{
    const Address address(Data::Detail::TypeIndexOf<ViewPort::Private::AutoReveal>(), Key());
    // Removed in either case, so enabling twice leaves a single listener.
    viewport.OnRemoveObject(address);
    if (!enable) return;
    auto* listener = new (*Strova::Detail::kStandardAllocator) ViewPort::Private::AutoReveal(viewport);
    viewport.OnStoreObject(address, Reference<Strova::Object>(listener));
    // The listener acts only on the next notification, so the present extent is revealed once by
    // hand.
    RevealAll(viewport);
}

// The slave's side of a synchronisation: follows the master's changes.
struct ViewPort::Private::Sync : public Strova::Object
{
    static const ObjectClass kObjectType;
    Sync(ViewPort& from, ViewPort& to, bool onX, bool onY)
        : listener(from.GetView().GetSignal(), FnOfType<void()>([this] { OnNotify(); })), master(from), slave(&to),
          x(onX), y(onY)
    {
        m_class = &kObjectType;
    }
    // Two viewports can follow each other; a view they never agree on (one that never reads
    // as equal, or clamped apart) would bounce between them without end. A change that comes
    // back while this one is applied is followed a few times, then left.
    void OnNotify()
    {
        if (applying)
        {
            again = true;
            return;
        }
        applying = true;
        for (int round = 0; round < 4; ++round)
        {
            again = false;
            Follow();
            if (!again) break;
        }
        applying = false;
    }
    void Follow()
    {
        if (!master.IsAlive()) return;
        Apply(static_cast<ViewPort&>(*master.Get()), *slave);
    }
    void Apply(ViewPort& m, ViewPort& s)
    {
        // Both contents are laid out before anything is read, because the views' offsets and
        // ranges follow from the measured sizes.
        Detail::UpdateNow(m.GetContent());
        Detail::UpdateNow(s.GetContent());
        const Point mo = m.GetView().GetOffset();
        const Size mr = m.GetView().GetViewRange();
        const Point so = s.GetView().GetOffset();
        const Size sr = s.GetView().GetViewRange();
        const Size mm = m.GetContent().layoutData.measured;
        const Size sm = s.GetContent().layoutData.measured;
        // On a followed axis the slave's content becomes at least as large as the master's, so
        // that the slave can reach the same offsets. On the other axis it is given its own
        // measured size.
        const Size minimum(x ? mm.width : sm.width, y ? mm.height : sm.height);
        RAZ::Object& content = s.GetContent();
        const Key self("self");
        const RAZ::Detail::CStyle& current = content.SearchMod(self);
        // An unchanged minimum is not set again, as that would restyle the content on every
        // notification from the master.
        if (!Reflects(m, s, mm) && !(current.min == minimum && current.max == kLarge))
        {
            content.SetMod(self, RAZ::Detail::CStyle::Create(current, Tuple<Size, Size>(minimum, kLarge)));
            // Remembered so that a link in the other direction can tell this forced size from
            // content that is really that large.
            pinned = minimum;
        }
        // An axis that is not followed gets the slave's own values back, so SetView leaves its
        // position alone.
        s.GetView().SetView(Point(x ? mo.x : so.x, y ? mo.y : so.y),
                            Size(x ? mr.width : sr.width, y ? mr.height : sr.height));
    }
    // Two viewports that follow each other: when the master's content is only as large as the
    // link back from the slave made it, that size is the slave's own. Pinning the slave at it
    // would hold the slave at its largest width ever, and a shorter content would never shrink.
    bool Reflects(const ViewPort& m, const ViewPort& s, Size measured) const
    {
        // The opposite link, if there is one, is stored on the master and must name this slave as
        // its own master.
        const auto* back = FindStored<Sync>(m, Address(Data::Detail::TypeIndexOf<Sync>(), kMaster));
        if (!back || back->master.Get() != &s) return false;
        // If the opposite link forced a width of 500 and the master measures 500, the size is only
        // an echo. At 600 the master has wider content of its own, and the slave is pinned to it.
        // Axes that are not followed do not count.
        return (!x || measured.width <= back->pinned.width) && (!y || measured.height <= back->pinned.height);
    }
    SignalListener<> listener;
    Strova::Detail::WeakReference<RAZ::Object> master;
    // The link is stored on the slave, so the slave outlives it; the master may go first and is
    // held weakly.
    ViewPort* slave;
    bool x, y;
    bool applying = false, again = false;
    // The minimum this link last gave the slave's content.
    Size pinned{0.0f, 0.0f};
};
const ObjectClass ViewPort::Private::Sync::kObjectType(&Strova::Object::kObjectType,
                                                       &RunTimeTypeIndex<ViewPort::Private::Sync>::value,
                                                       "RAZ::ViewPort::Sync", Key("RAZ::ViewPort::Sync"));

void SyncViewports(ViewPort& master, ViewPort& slave, bool x, bool y)
{
    // Two objects are stored on the slave: this link lets the wheel handling find the master's
    // bar, and the Sync follows the master's changes. Nothing is copied right away, so the slave
    // first moves at the master's next notification.
    auto* link = new (*Strova::Detail::kStandardAllocator) MasterLink(master);
    slave.OnStoreObject(Address(Data::Detail::TypeIndexOf<MasterLink>(), kMaster), Reference<Strova::Object>(link));
    auto* sync = new (*Strova::Detail::kStandardAllocator) ViewPort::Private::Sync(master, slave, x, y);
    slave.OnStoreObject(Address(Data::Detail::TypeIndexOf<ViewPort::Private::Sync>(), kMaster),
                        Reference<Strova::Object>(sync));
}
} // namespace Strova::RAZ
