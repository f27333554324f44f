#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/point.h"
#include "strova/glx/size.h"

namespace Strova::RAZ
{
class Object;

// The coordinates of a scrolling or zooming area: per axis the content's extent (the maximum
// range), the visible part (offset and view range, in content units), the display size and the
// scale between them. It is itself its change signal, raised once per outermost change.
// Main thread only.
class ViewCoordinates : public ObjectOf<Signal<>>
{
public:
    static const ObjectClass kObjectType;

    ViewCoordinates();

    Signal<>& GetSignal() { return GetValue(); }

    virtual void SetMinRange(const Size& size) = 0;
    virtual const Size& GetMinRange() const = 0;
    // Refreshes the maximum range from the content first.
    virtual const Size& GetMaxRange() const = 0;
    // The view range, then the offset, with one notification.
    virtual void SetView(const Point& offset, const Size& viewRange) = 0;
    virtual void SetOffset(const Point& offset) = 0;
    virtual const Point& GetOffset() const = 0;
    virtual void SetViewRange(const Size& range) = 0;
    virtual const Size& GetViewRange() const = 0;
    virtual void SetViewSize(const Size& size) = 0;
    virtual const Size& GetViewSize() const = 0;
    virtual Tuple<bool, bool> GetInversion() const = 0;
    virtual const Size& GetPixelScale() const = 0;
    virtual const Size& GetPixelSize() const = 0;
    virtual void SetOrigin(const Point& origin) = 0;
    virtual const Point& GetOrigin() const = 0;
};

namespace Detail
{
// The real views: zoomable (with its inversion) or scroll-only. The content whose measured size
// is the maximum range is set with SetViewTarget.
Reference<ViewCoordinates> CreateView(bool zoomable, bool invertX, bool invertY);
void SetViewTarget(ViewCoordinates& view, RAZ::Object& target);
// The view of no viewport: setters do nothing, getters answer neutral values.
ViewCoordinates& GetNullView();

// An axis (0 x, 1 y) of a point or size.
inline float& AxisOf(Point& p, bool y) { return y ? p.y : p.x; }
inline float AxisOf(const Point& p, bool y) { return y ? p.y : p.x; }
inline float& AxisOf(Size& s, bool y) { return y ? s.height : s.width; }
inline float AxisOf(const Size& s, bool y) { return y ? s.height : s.width; }
} // namespace Detail
} // namespace Strova::RAZ
