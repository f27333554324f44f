/*
 * Shows one cycle of an LFO and lets the mouse change its shape, for either of two kinds of
 * source. Each kind hands Watch a pointer to the source's raw words; the clock compares them with
 * a cache and realigns on a change, and the refresh draws from that cache. Mouse input goes the
 * other way: the begin, apply and end hooks write to the source, and the picture follows through
 * the clock. A nonzero watchedCount is what marks a display as bound.
 */
#include "app/ui/lfo_display.h"

#include "app/ui/styles.h"
#include "dsp/exp2.h"
#include "dsp/integral32.h"
#include "engine/vm/lfo.h"
#include "strova/core/object_of.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/geometry.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/null_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaline
{
using namespace Strova;
using RAZ::Point;

namespace
{
constexpr Key kData{"data"}, kLineWidth{"line-width"}, kMenu{"menu"};
constexpr float kSteepness = 6.643935f;
using Edit = Zove::Param::Component::Transaction;

Address EditAddress() { return Address(Data::Detail::TypeIndexOf<Edit>(), Key()); }
Address LfoAddress() { return Address(Data::Detail::TypeIndexOf<ZoveVM::LFO>(), kData); }

float Read(u32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Shape and phase are two parameters of a set; edits are parameter transactions.
class ForParameterSet final : public LfoDisplayImpl
{
public:
    ForParameterSet() = default;
    // Ends an edit still open when the display goes. It has to happen here, because in the base
    // destructor OnEndEdit is pure virtual.
    ~ForParameterSet() override { OnEndEdit(); }

    // An index that does not fit leaves the present binding as it is. With 5 parameters, 3 is
    // accepted and 4 refused. The first test also catches the largest unsigned value, for which at
    // + 1 wraps to 0.
    void Connect(Zove::Param::Component& bound, unsigned at) override
    {
        // The phase follows the shape: an index without room for it would read past the set.
        if (at >= bound.GetStorage().GetCount() || at + 1 >= bound.GetStorage().GetCount()) return;
        component = &bound;
        index = at;
        Zove::Param::Allocation& storage = bound.GetStorage();
        Watch(storage, &storage.values[at].bits, 2);
    }
    void OnDisconnect() override { component = nullptr; }
    void OnBeginEdit() override
    {
        if (component.IsNull()) return;
        // The open edit lives as an object stored under EditAddress: storing it begins the edit,
        // OnApplyEdit looks it up, and removing it ends the edit.
        OnStoreObject(EditAddress(), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                   Edit(*component, index, true)));
    }
    void OnApplyEdit(float shape) override
    {
        Strova::Object* edit = nullptr;
        OnQueryObject(EditAddress(), edit);
        // Stays null if no edit was begun, as happens when the component was null; the shape is
        // then dropped.
        if (edit) static_cast<Edit*>(edit)->SetReal(shape, true);
    }
    void OnEndEdit() override { OnRemoveObject(EditAddress()); }
    Display::Content& OnClone() const override
    {
        auto& copy = *new (*Strova::Detail::kStandardAllocator) ForParameterSet();
        CopyInto(copy);
        copy.component = component;
        copy.index = index;
        return copy;
    }

    Reference<Zove::Param::Component> component;
    u32 index = 0;
};

// Shape and phase belong to a script LFO; edits write it and are told as value transactions.
class ForScript final : public LfoDisplayImpl
{
public:
    ForScript() = default;
    ~ForScript() override = default;

    // Storing an LFO under "data" is what binds this kind. The binding is made before the base
    // call because that call is given the object by move.
    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override
    {
        if (address == LfoAddress() && !object.IsNull() && object->Is<ZoveVM::LFO>())
        {
            auto& lfo = static_cast<ZoveVM::LFO&>(*object);
            // Shape, phase and the value after them are consecutive floats of the LFO.
            Watch(lfo, reinterpret_cast<const u32*>(&lfo.shape), 3);
        }
        LfoDisplayImpl::OnStoreObject(address, std::move(object));
    }
    void OnRemoveObject(Address address) override
    {
        // Unbinds before the LFO is taken out of storage, so that watched does not go on pointing
        // into it.
        if (address == LfoAddress()) Disconnect();
        LfoDisplayImpl::OnRemoveObject(address);
    }
    void OnDisconnect() override {}
    void OnBeginEdit() override { RAZ::Detail::BeginTransaction(*this, 0); }
    void OnApplyEdit(float shape) override
    {
        if (!source->Is<ZoveVM::LFO>()) return;
        static_cast<ZoveVM::LFO&>(*source).SetShape(shape);
        RAZ::Detail::PerformTransaction(*this, 0);
    }
    void OnEndEdit() override { RAZ::Detail::EndTransaction(*this, false); }
    Display::Content& OnClone() const override
    {
        auto& copy = *new (*Strova::Detail::kStandardAllocator) ForScript();
        CopyInto(copy);
        return copy;
    }
};
} // namespace

const ObjectClass LfoDisplay::kObjectType(&Display::Content::kObjectType, &RunTimeTypeIndex<LfoDisplay>::value,
                                          "LfoDisplay", Key("LfoDisplay"));

// Neither kind sets a class of its own, so both report themselves as LfoDisplay.
LfoDisplay::LfoDisplay() { m_class = &kObjectType; }

void LfoDisplay::Connect(Zove::Param::Component&, unsigned) {}

Reference<LfoDisplay, false> LfoDisplay::Create(ConnectionType type)
{
    if (type == kConnectScript) return Reference<LfoDisplay, false>(new (*Strova::Detail::kStandardAllocator) ForScript());
    return Reference<LfoDisplay, false>(new (*Strova::Detail::kStandardAllocator) ForParameterSet());
}

// With watched pointing at the zeroed cache it is never null, and Shape() can be read while
// unbound. The mouse stays off until Watch turns it on.
LfoDisplayImpl::LfoDisplayImpl() : watched(cache)
{
    SetGridStep(0.125f);
    EnableMouse(false, false);
}

LfoDisplayImpl::~LfoDisplayImpl() = default;

// The values must belong to bound, which source refers to from here on, and count must not exceed
// the 3 words of the cache.
void LfoDisplayImpl::Watch(Strova::Object& bound, const u32* values, u32 count)
{
    source = &bound;
    watched = values;
    watchedCount = count;
    // Never equal to what it watches: the first tick draws.
    cache[0] = ~values[0];
    EnableOnClock(true);
    OnClock(0.0f);
    EnableMouse(true, false);
}

void LfoDisplayImpl::CopyInto(LfoDisplayImpl& copy) const
{
    copy.source = source;
    // An unbound display points into its own cache, so the copy must point to its own as well, not
    // into this object.
    copy.watched = watched == cache ? copy.cache : watched;
    copy.watchedCount = watchedCount;
    std::memcpy(copy.cache, cache, sizeof cache);
    copy.EnableOnClock(watchedCount != 0);
}

void LfoDisplayImpl::Disconnect()
{
    OnDisconnect();
    // Back to the own cache, which still holds the last values, before the source is let go. The
    // realign then replaces the curve with the null graphic.
    watched = cache;
    watchedCount = 0;
    source = nullptr;
    EnableOnClock(false);
    Realign();
    EnableMouse(false, false);
}

float LfoDisplayImpl::Shape() const { return Read(watched[0]); }

void LfoDisplayImpl::OnClock(float)
{
    // Compares bits, not floats: a NaN equals itself and does not cause a redraw on every tick.
    if (watchedCount == 0 || std::memcmp(watched, cache, watchedCount * sizeof(u32)) == 0) return;
    std::memcpy(cache, watched, watchedCount * sizeof(u32));
    Realign();
}

void LfoDisplayImpl::OnSetStyle(const RAZ::Style& style)
{
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), kLineWidth), found);
    const Array<float>* widths = found && found->Is<ObjectOf<Array<float>>>()
                                     ? &static_cast<ObjectOf<Array<float>>*>(found)->GetValue()
                                     : nullptr;
    // A style without a width resets it to 3 instead of keeping the previous style's width.
    lineWidth = widths && !widths->Empty() ? (*widths)[0] : 3.0f;
}

// Shape 0.25 gives a = 0.5, the exponent is held at 0 and the gain is 1 + 1 = 2. The gain starts
// to grow when the shape passes 0.5.
float LfoDisplayImpl::Gain(float shape)
{
    const float a = 2.0f * shape;
    return DSP::FastExp2(kSteepness * std::max(a - 1.0f, 0.0f)) + 1.0f;
}

std::vector<Point> LfoDisplayImpl::Wave(float shape, float phase, float pixel)
{
    const float A = 2.0f * shape;
    // Steep flanks need a point per pixel; below shape 0.45 the curve is smooth enough for one in
    // four.
    const float step = A > 0.9f ? pixel : 4.0f * pixel;
    const float I = Gain(shape);
    const float a = std::min(A, 1.0f);
    const float J = 2.0f / I;
    std::vector<Point> points;
    // A step of zero would keep the loop from ending, so a bad pixel size yields no points.
    if (!(step > 0.0f) || !std::isfinite(step)) return points;
    for (u32 i = 0;; ++i)
    {
        const float x = static_cast<float>(i) * step;
        // Allows one step past the end of the cycle, so the line reaches the right edge even when
        // 1 is not a multiple of the step.
        if (!(x <= 1.0f + step)) break;
        // The 0.75 makes phase 0 start at mid-height and rise: at x = 0, f = 0.75, P = 0 and y =
        // 0.5; at x = 0.25, f = 0, P = 1 and y = 1.
        const float u = phase + 0.75f + x;
        float f = u - std::floor(u);
        if (f < 0.0f) f += 1.0f;
        const float P = std::fabs(f - 0.5f) * 4.0f - 1.0f;
        const float R = std::clamp(P, -J, J);
        const float y = ((1.0f - std::fabs(R) * I / 4.0f) * (a * I * R) + P * (1.0f - a)) * 0.5f + 0.5f;
        points.push_back(Point(x, y));
    }
    return points;
}

System::Graphic& LfoDisplayImpl::OnRefresh(const RAZ::ViewPort::View& v)
{
    if (!Bound()) return System::NullGraphic::null.Get();
    const RAZ::Size pixel = v.GetPixelSize();
    const std::vector<Point> points = Wave(Read(cache[0]), Read(cache[1]), pixel.width);
    // The path is a view of points, which must therefore live until the outline has been created.
    RAZ::Detail::OutlinePath path{RAZ::Detail::PointView(points.data(), static_cast<u32>(points.size())), false};
    return RAZ::Detail::CreateOutline(RAZ::Detail::kShapePath, RAZ::Rect(), lineWidth, &path, pixel, true);
}

u8 LfoDisplayImpl::OnMouseClick(u8 flags)
{
    if (!Bound()) return RAZ::Core::kMouseCaptureClick;
    OnBeginEdit();
    editStart = Shape();
    // For a plain drag the edit begun above stays open until the release. The menu path closes it
    // at the end, and each menu choice opens an edit of its own.
    if ((flags & 1) == 0) return RAZ::Core::kMouseCaptureIncremental;
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(styles ? *styles->menu : null);
    static constexpr struct
    {
        const wchar_t* text;
        float shape;
    } kItems[] = {{L"Triangle", 0.0f}, {L"Sine", 0.5f}, {L"Square", 1.0f}};
    // The menu can outlive the display; a choice made after it went does nothing.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    for (const auto& item : kItems)
    {
        RAZ::Object& entry = menu->AddItem(MakeView(item.text), 0);
        const float shape = item.shape;
        RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, [self, shape]() {
            if (!self.IsAlive()) return;
            auto& display = static_cast<LfoDisplayImpl&>(*self.Get());
            display.OnBeginEdit();
            display.OnApplyEdit(shape);
            display.OnEndEdit();
        });
    }
    OnEndEdit();
    return RAZ::Core::kMouseCaptureClick;
}

void LfoDisplayImpl::OnMouseDrag(const Point& offset)
{
    // The offset counts from the click, as editStart does not change during the drag. Moving up
    // makes y negative: -64 adds 0.5 to the shape.
    if (Bound()) OnApplyEdit(editStart - offset.y / 128.0f);
}

void LfoDisplayImpl::OnMouseRelease()
{
    if (Bound()) OnEndEdit();
}
} // namespace Tessaline
