/*
 * Keeps the visible window onto a piece of content consistent while the content's extent, the
 * display size and the requested position change. The range and offset setters clamp against the
 * measured extent, and a Batch object defers the notification so that nested setters report once,
 * when the outermost one ends. One template supplies both the zooming and the scroll-only view,
 * and a stateless null view ignores its setters. The limit of an offset depends on the range, so a
 * new range is applied first and the offset is clamped again after it.
 */
#include "strova/glx/view.h"

#include "strova/glx/desktop.h"
#include "strova/glx/object.h"
#include "strova/glx/scenes.h"

#include <cmath>

namespace Strova::RAZ
{
const ObjectClass ViewCoordinates::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<ViewCoordinates>::value,
                                               "RAZ::ViewPort::View", Key("RAZ::ViewPort::View"));

ViewCoordinates::ViewCoordinates() { m_class = &kObjectType; }

namespace
{
// These need static storage, because the null view's getters hand out references to them.
constexpr Size kUnit{1.0f, 1.0f};
constexpr Size kHuge{1e9f, 1e9f};
constexpr Point kZero{0.0f, 0.0f};

class AbstractViewImpl : public ViewCoordinates
{
public:
    using Notify = void (*)(AbstractViewImpl&);

    AbstractViewImpl(bool invertX, bool invertY) : inversion(invertX, invertY) {}

    const Size& GetMinRange() const override { return minRange; }
    const Size& GetMaxRange() const override
    {
        // Reading the extent can change a good deal: a new measured size rescales or clamps the
        // view and notifies listeners. Offsets and ranges read before this call can be stale after
        // it.
        const_cast<AbstractViewImpl&>(*this).UpdateRange();
        return maxRange;
    }
    void SetView(const Point& o, const Size& r) override
    {
        // Copies: the arguments may be our own fields.
        const Point newOffset = o;
        const Size newRange = r;
        Batch batch(*this);
        // The range goes first because the offset limit is the extent minus the range. With an
        // extent of 100, going from 50 visible at 0 to 10 visible at 80 would stop at offset 50 in
        // the other order.
        SetViewRange(newRange);
        SetOffset(newOffset);
    }
    void SetOffset(const Point& o) override
    {
        const Point requested = o;
        Batch batch(*this);
        // A changed extent can re-enter this method through OnRangeChanged and move the offset
        // field, which is why the request was copied above.
        UpdateRange();
        Point v;
        for (bool y : {false, true})
        {
            const float unit = Detail::AxisOf(pixelSize, y);
            float a = Detail::AxisOf(requested, y);
            // An empty range has no pixel step; a stored NaN would survive every later clamp.
            // Before the first layout the step is the whole range: keep the exact offset (a
            // restored view) and snap it once the view has a size.
            if (unit > 0.0f && std::isfinite(unit) && sized[y])
                a = std::nearbyint(a / unit) * unit;
            // std::max and std::min return their first argument when it is NaN, so this test has
            // to come before the clamps.
            if (std::isnan(a)) a = 0.0f;
            a = std::max(a, 0.0f);
            // With an extent of 100 and 30 visible, a request of 90 ends at 70. The limit itself
            // is not rounded to the pixel step, so the end of the content can be reached exactly.
            a = std::min(a, Detail::AxisOf(maxRange, y) - Detail::AxisOf(viewRange, y));
            Detail::AxisOf(v, y) = a;
        }
        if (v == offset) return;
        offset = v;
        // The batch above has switched this pointer to the recording variant, so the call only
        // marks the change and the end of the batch reports it.
        notify(*this);
    }
    const Point& GetOffset() const override { return offset; }
    const Size& GetViewRange() const override { return viewRange; }
    const Size& GetViewSize() const override { return viewSize; }
    Tuple<bool, bool> GetInversion() const override { return inversion; }
    const Size& GetPixelScale() const override { return pixelScale; }
    const Size& GetPixelSize() const override { return pixelSize; }
    void SetOrigin(const Point& o) override { origin = o; }
    const Point& GetOrigin() const override { return origin; }

    // Reads the content's measured size; a change rescales or re-clamps the view range.
    void UpdateRange()
    {
        // Without content there is nothing to measure yet.
        if (!target.IsAlive()) return;
        RAZ::Object& content = *target.Get();
        Detail::UpdateNow(content);
        const Size measured = content.layoutData.measured;
        if (measured == maxRange) return;
        const Size old = maxRange;
        // Stored before OnRangeChanged, whose setters call this method again; that call then finds
        // equal sizes and returns, unless the layout has moved once more.
        maxRange = measured;
        OnRangeChanged(old);
        notify(*this);
    }
    virtual void OnRangeChanged(const Size& old) = 0;

    // An outermost batch notifies once, after every field has its final value.
    class Batch
    {
    public:
        explicit Batch(AbstractViewImpl& v) : view(&v)
        {
            ++v.depth;
            v.notify = &DoNotify<true>;
        }
        ~Batch()
        {
            AbstractViewImpl& v = *view;
            if (--v.depth != 0) return;
            if (v.pending) DoNotify<false>(v);
            v.notify = &DoNotify<false>;
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        // Holds the view until the destructor is done, since a listener may drop the last other
        // reference while the destructor still has fields to write.
        Reference<AbstractViewImpl> view;
    };

    template <bool kInBatch> static void DoNotify(AbstractViewImpl& v)
    {
        if constexpr (kInBatch)
        {
            v.pending = true;
        }
        else
        {
            // A notification can also come straight from UpdateRange with no batch around it, so
            // the view is held here as well.
            Reference<AbstractViewImpl> keep(&v);
            RAZ::Object& body = v.target->GetParent();
            if (&body != Strova::Detail::NullInstance<RAZ::Object>::instance) body.Realign();
            Core::desktop->IncrementState();
            // Cleared before the listeners run. If it were still set, a listener's setter that
            // changes nothing would find it at the end of its own batch and raise the signal
            // again, without end.
            v.pending = false;
            v.GetSignal().Notify();
            v.pending = false;
        }
    }

    Strova::Detail::WeakReference<RAZ::Object> target;
    Point origin = kZero;
    Size maxRange = kUnit;
    Size minRange = kUnit;
    Point offset = kZero;
    Size viewRange = kUnit;
    Size viewSize = kUnit;
    Tuple<bool, bool> inversion;
    // Per axis: whether the pixel step is real, that is the view has been given its size.
    bool sized[2] = {false, false};
    // Content units per display pixel; pixelScale is the reciprocal. Both stay 1 in a scrolling
    // view, because Rescale does nothing there.
    Size pixelSize = kUnit;
    Size pixelScale = kUnit;
    Notify notify = &DoNotify<false>;
    u32 depth = 0;
    bool pending = false;
};

template <bool kZoomable> class CoordinatesImpl : public AbstractViewImpl
{
public:
    CoordinatesImpl(bool invertX, bool invertY) : AbstractViewImpl(invertX, invertY)
    {
        // A scrolling view's step is one unit, whatever its size.
        sized[0] = sized[1] = !kZoomable;
    }

    // Only stores the limit: the current range is not clamped to it until the next SetViewRange.
    void SetMinRange(const Size& size) override
    {
        if constexpr (kZoomable) minRange = size;
    }
    void SetViewRange(const Size& r) override
    {
        const Size requested = r;
        Batch batch(*this);
        UpdateRange();
        Size clamped;
        for (bool y : {false, true})
        {
            const float limit = Detail::AxisOf(maxRange, y);
            float a = Detail::AxisOf(requested, y);
            // The minimum is applied before the extent, so the extent wins when the two conflict:
            // a minimum of 10 over an extent of 4 gives a range of 4.
            if constexpr (kZoomable) a = std::max(a, Detail::AxisOf(minRange, y));
            a = std::min(a, limit);
            if (std::isnan(a)) a = limit;
            Detail::AxisOf(clamped, y) = a;
        }
        if (clamped == viewRange) return;
        viewRange = clamped;
        // The scale has to be rebuilt before SetOffset, which snaps to the new pixel step and
        // clamps to the new range.
        Rescale();
        SetOffset(offset);
        notify(*this);
    }
    void SetViewSize(const Size& s) override
    {
        Size next = viewSize;
        bool firstSize = false;
        for (bool y : {false, true})
        {
            const float a = Detail::AxisOf(s, y);
            // An axis of zero or NaN keeps its former size. A zero would make the scale 0 and its
            // reciprocal, the pixel step, infinite.
            if (a == 0.0f || std::isnan(a)) continue;
            Detail::AxisOf(next, y) = a;
            firstSize |= !sized[y];
            sized[y] = true;
        }
        // A first size counts as a change even when it equals the initial 1 by 1, because the
        // offset kept exact until then still has to be snapped.
        if (next == viewSize && !firstSize) return;
        Batch batch(*this);
        if (next != viewSize)
        {
            viewSize = next;
            Rescale();
            notify(*this);
        }
        if (firstSize) SetOffset(offset);
    }
    void OnRangeChanged(const Size& old) override
    {
        if constexpr (kZoomable)
        {
            // The zoom relative to the content stays; a quotient that is not finite becomes the
            // whole range through the clamp.
            Size r;
            for (bool y : {false, true})
            {
                // With 25 of 100 visible and an extent that grows to 200, this gives 25 * 200 /
                // 100 = 50, again a quarter.
                float a = Detail::AxisOf(viewRange, y) * Detail::AxisOf(maxRange, y) / Detail::AxisOf(old, y);
                if (!std::isfinite(a)) a = Detail::AxisOf(maxRange, y);
                Detail::AxisOf(r, y) = a;
            }
            SetViewRange(r);
        }
        else
        {
            // Asks for the same range against the new limit: 80 visible units become 60 when the
            // extent shrinks to 60, and stay 80 when it grows.
            SetViewRange(viewRange);
        }
    }

private:
    void Rescale()
    {
        if constexpr (kZoomable)
        {
            // A display size of 200 over a range of 50 gives a scale of 4 and a pixel step of 0.25
            // units.
            pixelScale = Size(viewSize.width / viewRange.width, viewSize.height / viewRange.height);
            pixelSize = Size(1.0f / pixelScale.width, 1.0f / pixelScale.height);
        }
    }
};

class NullCoordinates : public ViewCoordinates
{
public:
    void SetMinRange(const Size&) override {}
    const Size& GetMinRange() const override { return kUnit; }
    const Size& GetMaxRange() const override { return kHuge; }
    void SetView(const Point&, const Size&) override {}
    void SetOffset(const Point&) override {}
    const Point& GetOffset() const override { return kZero; }
    void SetViewRange(const Size&) override {}
    const Size& GetViewRange() const override { return kHuge; }
    void SetViewSize(const Size&) override {}
    const Size& GetViewSize() const override { return kHuge; }
    Tuple<bool, bool> GetInversion() const override { return Tuple<bool, bool>(false, false); }
    const Size& GetPixelScale() const override { return kUnit; }
    const Size& GetPixelSize() const override { return kUnit; }
    void SetOrigin(const Point&) override {}
    const Point& GetOrigin() const override { return kZero; }
    // The one instance is a static object and must never reach the allocator.
    void OnDelete() const override {}
};
} // namespace

namespace Detail
{
Reference<ViewCoordinates> CreateView(bool zoomable, bool invertX, bool invertY)
{
    Strova::Detail::Allocator& heap = *Strova::Detail::kStandardAllocator;
    if (zoomable) return Reference<ViewCoordinates>(new (heap) CoordinatesImpl<true>(invertX, invertY));
    // The inversion arguments are dropped, so a scroll-only view always reports no inversion.
    return Reference<ViewCoordinates>(new (heap) CoordinatesImpl<false>(false, false));
}

void SetViewTarget(ViewCoordinates& view, RAZ::Object& target)
{
    // The null view is not an AbstractViewImpl, so the cast below would be invalid for it.
    if (&view == &GetNullView()) return;
    static_cast<AbstractViewImpl&>(view).target = target;
}

ViewCoordinates& GetNullView()
{
    static NullCoordinates null;
    return null;
}
} // namespace Detail
} // namespace Strova::RAZ
