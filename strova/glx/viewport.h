#pragma once
#include "strova/core/function.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "strova/glx/view.h"

namespace Strova::RAZ
{
// The per-axis animation keys of a viewport: a scroll or zoom of one axis replaces the other.
inline constexpr u32 kXY[2] = {Key("x").value, Key("y").value};

// A view bar (scroll, zoom or page bar), told the range, offset and view range of its axis.
// The base ignores it, which makes a plain one a harmless placeholder.
class AbstractViewBar : public Object
{
public:
    static const ObjectClass kObjectType;

    AbstractViewBar();

    virtual void SetRange(float, float, float) {}
};

// A scrolling (or zooming) area: a body that clips and holds the content, the view of what is
// visible, and up to two view bars built by replaceable constructors. Main thread only.
class ViewPort : public Object
{
public:
    static const ObjectClass kObjectType;
    using View = ViewCoordinates;
    using BarConstructor = FnOfType<AbstractViewBar&(ViewPort&)>;
    using BarFactory = AbstractViewBar& (*)(ViewPort&);
    using ScrollFunction = void (*)(ViewPort&, float);
    using StopFunction = void (*)(ViewPort&);

    // What the viewport needs of one style, shared by every viewport with that style.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        // Made and cached on the style on first use.
        static CStyle& Retrieve(const Style& style);

        const Style* body;
        const Style* content;
        const Style* x;
        const Style* y;
        // Bit 0: the x bar floats over the body; bit 1: the y bar does.
        u8 floatFlags = 2;
    };

    struct Private;

    ViewPort(bool zoomable, bool invertX, bool invertY);
    ~ViewPort() override;

    Strova::Object& operator()(Key key, Strova::Object& value) override;
    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    void OnFocus() override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style& style) override;

    void SetContent(RAZ::Object& newContent);
    RAZ::Object& GetContent() const { return *content; }
    View& GetView() const { return *view; }
    void EnableViewBars(bool x, bool y);
    Tuple<bool, bool> ViewBarsEnabled() const { return Tuple<bool, bool>((barSwitches & 4) != 0, (barSwitches & 8) != 0); }
    void SetViewBarCtrs(const BarConstructor& x, const BarConstructor& y, bool overlayX, bool overlayY);
    void FlipScrollAxis(bool flip) { flipScrollAxis = flip; }
    // Which axes clip; the style decides whether the viewport or its body does it.
    void EnableClip(bool x, bool y);
    void EnableBodyAutoFit(bool x, bool y) { body->EnableAutoFit(x, y, false); }

    // Scrolls one axis (false x, true y) so that [position, position + size] shows.
    void Reveal(bool axis, float position, float size, float margin, bool animate);
    void StartScroll(bool axis, float target);
    void StopScroll(bool axis);
    // While the pointer stays near an edge with more content beyond, steps toward it every
    // 0.75 s by speed times the view range.
    void StartAutoScroll(float speed, bool always);
    void StopAutoScroll();
    // Auto-scrolls while an internal drag runs, when the viewport is in a window.
    void EnableDragDropAutoScroll(bool enable);

    bool IsZoomable() const { return (flags & 2) != 0; }

    // Bar constructors for SetViewBarCtrs: no bar, a page bar, a scroll bar. Zoom viewports
    // build zoom bars unless told otherwise.
    static const BarFactory kCreateNullBar;
    static const BarFactory kCreatePaginator;
    static const BarFactory kCreateScrollBar;
    static const ScrollFunction kScrollTo[2];
    static const StopFunction kStopScrollTo[2];

    Reference<View> view;
    Reference<CStyle> styleRecord;
    u8 flags = 0;
    u8 barSwitches = 0x0C;
    u8 barState[2] = {0xFF, 0xFF};
    Reference<RAZ::Object> body;
    Reference<RAZ::Object> content;
    Core::LayoutFunction standardAligner = nullptr;
    BarConstructor barConstructor[2];
    Reference<AbstractViewBar> bar[2];
    bool barOverlay[2] = {false, false};
    u8 clipMask = 3;
    bool flipScrollAxis = false;
};

// The nearest viewport at or above the object, or null when there is none.
ViewPort* FindContainingViewPort(RAZ::Object& object);
// The same, or the null viewport (scroll-only, y inverted, never shown) when there is none.
ViewPort& GetContainingViewPort(RAZ::Object& object);
// Its view; the null view when there is none.
ViewPort::View& GetContainingView(const RAZ::Object& object);
void SetStyle(ViewPort& viewport, const Style& style);

// Zoom viewports: animated zoom of one axis onto [position, position + size], the margin in
// pixels; reveal zooms out when the span is wider than the view.
void Zoom(ViewPort& viewport, bool axis, float duration, float position, float size, float margin);
void Reveal(ViewPort& viewport, bool axis, float position, float size, float margin);
void RevealAll(ViewPort& viewport);
void EnableAutoRevealAll(ViewPort& viewport, bool enable);
// The slave follows the master's view on the chosen axes.
void SyncViewports(ViewPort& master, ViewPort& slave, bool x, bool y);

namespace Detail
{
// The offset that brings [position, position + size] into a window of the range.
float CalculateReveal(float max, float offset, float range, float position, float size, float margin);
// The null bar of no axis and the null viewport; both go with the library.
AbstractViewBar& GetNullViewBar();
ViewPort& GetNullViewPort();
RAZ::Object& CreateViewPortBody(ViewPort& owner);
// Takes a built bar of the axis (0 x, 1 y) out and puts the null bar in its slot.
void RemoveViewBar(ViewPort& viewport, u32 axis);
} // namespace Detail
} // namespace Strova::RAZ
