/*
 * Shows an object a second time, either as a picture captured once or as a mirror redrawn on every
 * clock tick. Both views share one renderer template that holds no per-object state and forwards
 * drawing to a plain function. Their layout callbacks work out the measured size and the draw
 * scale or opacity, which the draw functions then read from the view itself. Capturing happens in
 * CreateSnapshot, which redirects the renderer to the snapshot's own canvas and afterwards puts
 * the previous one back.
 */
#include "strova/glx/snapshot.h"

#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/renderers.h"
#include "strova/glx/scenes.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/screen.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{
// Stands in until a picture has been captured, so a snapshot's graphic pointer is never null.
System::Graphic& NullGraphic() { return *Strova::Detail::NullInstance<System::Graphic>::instance; }

void DrawSnapshot(Core::Matrix& m, Snapshot& s)
{
    SavedTransform saved(m);
    // The offset must move before the scale changes, because the position is in the parent's
    // units. With offset 10, scale 2, position 5 and draw scale 1.5 the offset becomes 20; scaling
    // first would give 25.
    m.offset = Point(m.offset.x + s.position.x * m.scale.x, m.offset.y + s.position.y * m.scale.y);
    m.scale = Scale(s.drawScale.x * m.scale.x, s.drawScale.y * m.scale.y);
    s.graphic->Render(m.GetTransform(), ToSystemColour(s.colour));
}

// The source adds its own position again, so the clone's parent origin is the mirror's.
void DrawClone(Core::Matrix& m, CloneView& c)
{
    // A mirror whose source is gone draws nothing.
    if (!c.source.IsAlive()) return;
    RAZ::Object& source = *c.source.Get();
    SavedTransform saved(m);
    m.offset = Point(m.offset.x - source.position.x * m.scale.x, m.offset.y - source.position.y * m.scale.y);
    m.scale = Scale(c.drawScale.x * m.scale.x, c.drawScale.y * m.scale.y);
    DrawChild(m, source);
}

// Answers as the null renderer does and lays out nothing.
template <class Target, void (*kDraw)(Core::Matrix&, Target&)> class MirrorRenderer : public Core::Renderer
{
public:
    explicit MirrorRenderer(Key typeKey) { key = typeKey; }
    // Fetched from the library at each call, not in the constructor, since these renderers are
    // static objects.
    const Background& GetBackgroundColour() const override { return library->nullRenderer.GetBackgroundColour(); }
    void OnAccommodate(RAZ::Object&, Strova::Object&) override {}
    void OnAlign(RAZ::Object&, Strova::Object&) override {}
    // The cast is unchecked, so each renderer may be set only on objects of its own Target type.
    void OnDraw(Core::Matrix& matrix, RAZ::Object& object, bool) override { kDraw(matrix, static_cast<Target&>(object)); }
};

MirrorRenderer<Snapshot, &DrawSnapshot> g_snapshotRenderer(Key("Snapshot"));
MirrorRenderer<CloneView, &DrawClone> g_cloneRenderer(Key("CloneView"));

void SetGraphic(System::Graphic*& slot, System::Graphic& graphic)
{
    // Retained before the old one is released, so setting the graphic already held cannot destroy
    // it in between.
    Strova::Detail::Retain<Strova::Object>(&graphic);
    System::Graphic* old = slot;
    slot = &graphic;
    Strova::Detail::Release<Strova::Object>(old);
}

float StyleScale(const RAZ::Object& object) { return object.layoutData.cstyle->scale; }
} // namespace

Core::Renderer& Snapshot::st_renderer = g_snapshotRenderer;
Core::Renderer& CloneView::st_renderer = g_cloneRenderer;

Snapshot::Snapshot(bool smooth) : canvas(Core::desktop->renderer->CreateBitmap(true, smooth)), graphic(&NullGraphic())
{
    // The two references taken here are the ones the destructor gives back.
    Strova::Detail::Retain<Strova::Object>(canvas);
    Strova::Detail::Retain<Strova::Object>(graphic);
}

Snapshot::~Snapshot()
{
    Strova::Detail::Release<Strova::Object>(graphic);
    Strova::Detail::Release<Strova::Object>(canvas);
}

void Snapshot::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction)
{
    accommodateFunction = [](RAZ::Object& object, Strova::Object&)
    {
        auto& s = static_cast<Snapshot&>(object);
        const float scale = StyleScale(s);
        s.drawScale = Scale(scale, scale);
        // The small addition keeps float error from costing a whole unit: a product of 109.9999
        // becomes 110.0001 and floors to 110, not 109.
        s.layoutData.measured = Size(std::floor(s.captured.width * scale + 0.0002f), std::floor(s.captured.height * scale + 0.0002f));
    };
    alignFunction = [](RAZ::Object& object, Strova::Object&)
    {
        auto& s = static_cast<Snapshot&>(object);
        // Only alpha follows the style. The other channels stay white, so the picture keeps its
        // own colours.
        s.colour.a = s.layoutData.cstyle->opacity;
    };
    ApplyStyle();
    SetRenderer(st_renderer, 0);
}

CloneView::CloneView(RAZ::Object& mirrored) : source(mirrored) { EnableOnClock(true); }

void CloneView::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction)
{
    accommodateFunction = [](RAZ::Object& object, Strova::Object&)
    {
        auto& c = static_cast<CloneView&>(object);
        RAZ::Object& from = *c.source.Get();
        if (c.source.IsAlive()) UpdateNow(from);
        const float s = StyleScale(from);
        c.drawScale = Scale(s, s);
        const float own = StyleScale(c);
        // The source's measure already includes its own scale, so that is divided out before the
        // mirror's is applied: 150 measured at scale 1.5 becomes 100 for a mirror at scale 1.
        c.layoutData.measured = Size(std::ceil(from.layoutData.measured.width * own / s),
                                     std::ceil(from.layoutData.measured.height * own / s));
    };
    alignFunction = &Core::Internal::OnAlignNull;
    ApplyStyle();
    // Brought up to date first, so that the z-index read next comes from the current style.
    if (source.IsAlive()) UpdateNow(*source.Get());
    SetRenderer(st_renderer, source->layoutData.cstyle->zindex);
}

void CloneView::OnClock(float)
{
    RAZ::Object& from = *source.Get();
    if (source.IsAlive()) UpdateNow(from);
    const Size measured = from.layoutData.measured;
    const float scale = StyleScale(from);
    // A new size or scale needs a fresh layout. Otherwise a redraw is enough, and it is still done
    // each time because the source may look different at the same size.
    const bool changed = measured != rememberedSize || scale != rememberedScale;
    rememberedSize = measured;
    rememberedScale = scale;
    if (changed)
        Accommodate();
    else
        Redraw();
}

RAZ::Object& CreateSnapshot(RAZ::Object& source, bool smooth)
{
    Core::Context access;
    auto* snapshot = new (*Strova::Detail::kStandardAllocator) Snapshot(smooth);
    Core::Object::BringUpToDate(source);
    const Size& measured = source.layoutData.measured;
    // Taken per axis: a size of 80 x 40 with a measure of 100 x 30 captures 100 x 40.
    const Size captured(std::max(source.size.width, measured.width), std::max(source.size.height, measured.height));
    // Set before the early return, so that a snapshot without a picture still takes up the right
    // space.
    snapshot->captured = captured;
    if (!g_canrendertotexture) return *snapshot;
    // Enlarged, never shrunk, to what it asked for.
    source.SetSize(captured);

    System::Renderer& renderer = *Core::desktop->renderer;
    System::Canvas* previous = renderer.GetCurrent();
    const int density = previous ? previous->GetPixelDensity() : System::GetMaxDpiFactor();
    System::Canvas& canvas = *snapshot->canvas;
    // Fractions are cut off, but the small addition lets 99.99995 count as 100.
    canvas.SetSize(System::Size<int>{static_cast<int>(std::trunc(captured.width + 0.0001f)),
                                     static_cast<int>(std::trunc(captured.height + 0.0001f))},
                   density);
    Core::Matrix m;
    m.SetCanvas(canvas);
    m.Reset();
    // Cancels the position DrawChild adds, which puts the source's corner at the canvas origin.
    m.offset = Point(-source.position.x, -source.position.y);
    canvas.SetCurrent();
    renderer.Clear(ToSystemColour(GetBackgroundColour(source)));
    DrawChild(m, source);
    // Flushing leaves no canvas current.
    canvas.Flush();
    const System::Rect<float> whole{0.0f, 0.0f, captured.width, captured.height};
    SetGraphic(snapshot->graphic, canvas.CreateTextures(&whole, &whole, 1));
    // Restored only after the textures are made. If no canvas was current before, none is current
    // now.
    if (previous) previous->SetCurrent();
    return *snapshot;
}

// Its captured size is 0 x 0, so it also measures 0 x 0.
RAZ::Object& CreateSnapshot(bool smooth) { return *new (*Strova::Detail::kStandardAllocator) Snapshot(smooth); }

RAZ::Object& CreateCloneView(RAZ::Object& source) { return *new (*Strova::Detail::kStandardAllocator) CloneView(source); }
} // namespace Strova::RAZ::Detail
