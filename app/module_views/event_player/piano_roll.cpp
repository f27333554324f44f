/*
 * Draws the note grid and the velocity lane, and runs the zoom bars and the drum map column beside
 * them. Drawing has two stages: the align step turns the editor's events into cached graphics, and
 * the render step places those caches and adds what is read at draw time, such as the play cursor.
 * The zoom widget works out its levels on update, notes the current one on a press and steps from
 * it during the drag. The drum map column rebuilds its names and lines on align, and a focus
 * change, clicked or polled on the clock, updates the whole editor.
 */
#include "app/module_views/event_player/piano_roll.h"

#include "app/module_views/event_player/event_player_view.h"
#include "strova/glx/geometry.h"
#include "strova/glx/library.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/resources.h"
#include "strova/glx/scenes.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/standard_messages.h"
#include "app/module_views/view_styles.h"
#include "strova/glx/style_record.h"
#include "strova/glx/text_fit.h"
#include "strova/glx/utilities.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::EventPlayerWidgets
{
namespace RAZ = Strova::RAZ;
using Strova::Reference;
using Strova::u32;
using Strova::u8;

namespace
{
// MakeGraphic takes the toolkit's point workspace rather than a vector, so the points are copied
// across. Callers put the result in a Reference at once.
Strova::System::Graphic& Made(Strova::System::Primitive kind, const std::vector<Point>& points)
{
    RAZ::Detail::Points& workspace = RAZ::Detail::TakePointWorkspace();
    for (const Point& p : points)
        workspace.Push(p);
    return RAZ::Detail::MakeGraphic(kind, workspace);
}

// A pixel size that is not above 0 becomes 1, so Render can divide by it.
Point PixelSize(const RAZ::ViewPort& viewport)
{
    const RAZ::Size& px = viewport.GetView().GetPixelSize();
    return {px.width > 0.0f ? px.width : 1.0f, px.height > 0.0f ? px.height : 1.0f};
}

Colour Faded(Colour colour, float share)
{
    colour.alpha *= share;
    return colour;
}

// The unit rectangle stretched over a content rectangle.
void Solid(const Strova::System::Transform& t, const RAZ::Rect& r, const Colour& colour)
{
    if (!RAZ::Detail::kSolidRectangle) return;
    Strova::System::Transform placed = t;
    // Works in the outer transform's units: with scale 2 and offset 10, a rectangle at 3 that is 4
    // wide starts at 16 and is 8 wide.
    placed.offset = {t.offset.x + r.origin.x * t.scale.x, t.offset.y + r.origin.y * t.scale.y};
    placed.scale = {r.size.width * t.scale.x, r.size.height * t.scale.y};
    RAZ::Detail::kSolidRectangle->Render(placed, colour);
}

// An empty reference draws nothing, which lets a cache stay unset, as the focus band does without
// fixed rows.
void DrawCache(const Reference<Strova::System::Graphic>& graphic, const Strova::System::Transform& t,
               const Colour& colour)
{
    if (graphic.Get()) graphic->Render(t, colour);
}
} // namespace

// Fills three caches in drawing order: 0 the focus band, 1 the note fills, 2 their outlines. They
// hold geometry from the events and the pixel size of this moment, so a change to either shows
// after the next align.
template <> Strova::System::Graphic& Renderer<false>::OnAlign(RAZ::Object&, EventPlayerView& view)
{
    Renderer<false>& self = *view.noteRenderer;
    const NoteListInterface& notes = view.GetNotes();
    const Point px = PixelSize(*view.gridViewport);
    const EventPlayerGeometry::NoteGeometry made =
        EventPlayerGeometry::BuildNotes(view.edit.events.GetView(), notes.firstRowNote, px);
    self.caches[2] =
        Reference<Strova::System::Graphic>(&Made(Strova::System::kPrimitiveLines, made.outlines));
    self.caches[1] =
        Reference<Strova::System::Graphic>(&Made(Strova::System::kPrimitiveTriangles, made.fills));
    // Dropped first, so the band of an earlier drum map does not stay when the rows are no longer
    // fixed.
    self.caches[0] = nullptr;
    if (notes.fixedRows)
    {
        const EventPlayerGeometry::Band band =
            EventPlayerGeometry::FocusBand(notes, view.gridViewport->GetView().GetViewRange().width, px);
        RAZ::Detail::Points& points = RAZ::Detail::TakePointWorkspace();
        // The band's edges may come in either order: y0 = 5 and y1 = 4 still give a rectangle from
        // 4 with height 1.
        RAZ::Detail::AddRectFill(
            points, RAZ::Rect(band.x, std::min(band.y0, band.y1), band.width, std::fabs(band.y1 - band.y0)));
        self.caches[0] = Reference<Strova::System::Graphic>(
            &RAZ::Detail::MakeGraphic(Strova::System::kPrimitiveTriangles, points));
    }
    // Emptied on each align, so the rubber band goes once the editor's band is reset. The fill is
    // added before the outline because overlays are drawn in list order.
    self.overlays.clear();
    if (view.edit.band)
    {
        const float radii[4] = {4.0f, 4.0f, 4.0f, 4.0f};
        const RAZ::Size scale(px.x, px.y);
        self.overlays.emplace_back(Reference<Strova::System::Graphic>(&RAZ::Detail::CreateFill(
                                       RAZ::Detail::kShapeRounded, *view.edit.band, radii, scale, false)),
                                   kBandFill);
        self.overlays.emplace_back(
            Reference<Strova::System::Graphic>(&RAZ::Detail::CreateOutline(
                RAZ::Detail::kShapeRounded, *view.edit.band, 2.0f, radii, scale, false)),
            kBandLine);
    }
    return self;
}

// The order is the stacking: focus band, notes, the shade past the pattern's end, the play cursor,
// then the rubber band on top.
template <> void Renderer<false>::Render(const Strova::System::Transform& t, const Colour&) const
{
    const Colour colour = view.NoteColour();
    DrawCache(caches[0], t, Faded(colour, kFocusBandAlpha));
    DrawCache(caches[1], t, colour);
    DrawCache(caches[2], t, colour);
    const RAZ::Size extent = view.gridViewport->GetView().GetMaxRange();
    // The shade is as wide as the whole content though it starts at the pattern's end, so it
    // reaches the right edge for any length.
    Solid(t, RAZ::Rect(view.cachedLength, 0.0f, extent.width, extent.height), kEndShade);
    const Point px = PixelSize(*view.gridViewport);
    // Puts the cursor on a whole pixel, which keeps its edges sharp as it moves. With 4 ticks to a
    // pixel, cursor 386 is pixel 96.5, which rounds to 96 and draws at tick 384. The position is
    // read here and is in no cache, so moving it needs no align.
    const float x = std::rint(static_cast<float>(view.playCursor) / px.x) * px.x;
    Solid(t, RAZ::Rect(x, 0.0f, 2.0f * px.x, 128.0f), Colour{1.0f, 1.0f, 1.0f, 1.0f});
    for (const auto& [graphic, c] : overlays)
        DrawCache(graphic, t, c);
}

// Selected and unselected velocities go to separate caches so that Render can draw the selected
// ones last, over neighbours they overlap.
template <> Strova::System::Graphic& Renderer<true>::OnAlign(RAZ::Object&, EventPlayerView& view)
{
    Renderer<true>& self = *view.velocityRenderer;
    const Point px = PixelSize(*view.laneViewport);
    const EventPlayerGeometry::VelocityGeometry made =
        EventPlayerGeometry::BuildVelocities(view.edit.events.GetView(), view.GetNotes(), px);
    self.caches[0] =
        Reference<Strova::System::Graphic>(&Made(Strova::System::kPrimitiveTriangles, made.unselected));
    self.caches[1] =
        Reference<Strova::System::Graphic>(&Made(Strova::System::kPrimitiveTriangles, made.selected));
    return self;
}

template <> void Renderer<true>::Render(const Strova::System::Transform& t, const Colour&) const
{
    const Colour colour = view.NoteColour();
    DrawCache(caches[0], t, colour);
    DrawCache(caches[1], t, colour);
    const RAZ::Size extent = view.laneViewport->GetView().GetMaxRange();
    Solid(t, RAZ::Rect(view.cachedLength, 0.0f, extent.width, extent.height), kEndShade);
}

// ---- zoom bars ----

ZoomWidget::ZoomWidget(RAZ::ViewPort& zoomed, bool isVertical)
    : viewport(zoomed), vertical(isVertical), baseUnit(isVertical ? 12 : 384)
{
    SetMouseCursor(Strova::System::kCursorHand);
}

// The smallest time level is a quarter bar, which needs the meter, so this climbs the parents to
// the editor that knows it. The climb ends at null or at the shared null object; with no editor
// found, baseUnit stands. Vertically, 128 rows give the levels 12, 24, 48, 96, 128.
void ZoomWidget::OnUpdate()
{
    u32 smallest = static_cast<u32>(baseUnit);
    if (!vertical)
        for (RAZ::Object *up = &GetParent(), *none = Strova::Detail::NullInstance<RAZ::Object>::instance;
             up && up != none; up = &up->GetParent())
            if (auto* editor = dynamic_cast<EventPlayerView*>(up))
            {
                smallest = EventPlayerRules::QuarterBar(editor->edit.GetPPQ(), editor->player.GetSignature());
                break;
            }
    const RAZ::Size extent = viewport.GetView().GetMaxRange();
    levels = EventPlayerRules::ZoomLevels(smallest, vertical ? extent.height : extent.width);
}

// Starts from the first level that is no smaller than the visible range: with levels 12, 24, 48,
// 96, 128 and 30 rows showing, that is index 2. If none is large enough, startLevel stays one past
// the end and LevelAfter clamps it.
Strova::u8 ZoomWidget::OnMouseClick(Strova::u8)
{
    const RAZ::Size range = viewport.GetView().GetViewRange();
    const u32 now = static_cast<u32>(vertical ? range.height : range.width);
    startLevel = static_cast<int>(levels.GetSize());
    for (u32 i = 0; i < levels.GetSize(); ++i)
        if (levels[i] >= now)
        {
            startLevel = static_cast<int>(i);
            break;
        }
    dragStep = 0;
    return RAZ::Core::kMouseCaptureIncremental;
}

// One level per 64 units, rounded: a distance of 100 is 1.56 and gives 2 steps. The step is kept
// before clamping, as OnMouseDrag compares it with the same unclamped figure.
float ZoomWidget::LevelAfter(float distance)
{
    if (levels.Empty()) return 0.0f;
    const int step = static_cast<int>(std::rint(distance / 64.0f));
    dragStep = step;
    const int at = std::clamp(startLevel + step, 0, static_cast<int>(levels.GetSize()) - 1);
    return static_cast<float>(levels[static_cast<u32>(at)]);
}

// Both bars zoom by the vertical movement. The delta counts from the press, since it is added to
// startLevel and not to the last level. Moves within the same step return early, so the view zooms
// once a step and not once a message.
void ZoomWidget::OnMouseDrag(const Point& delta)
{
    if (levels.Empty() || static_cast<int>(std::rint(delta.y / 64.0f)) == dragStep) return;
    const float level = LevelAfter(delta.y);
    RAZ::ViewPort::View& view = viewport.GetView();
    const float offset = vertical ? view.GetOffset().y : view.GetOffset().x;
    const float range = vertical ? view.GetViewRange().height : view.GetViewRange().width;
    // Rows zoom about the middle, time from the left edge. From offset 40 with 48 rows to 24 rows,
    // the new offset is 40 + 24 * 0.5 = 52, and row 64 stays in the centre.
    const float anchor = vertical ? 0.5f : 0.0f;
    RAZ::Zoom(viewport, vertical, 0.125f, offset + (range - level) * anchor, level, 0.0f);
}

ViewBar::ViewBar(RAZ::ViewPort& viewport, bool vertical)
    : range(new (*Strova::Detail::kStandardAllocator) RAZ::Range()),
      zoom(new (*Strova::Detail::kStandardAllocator) ZoomWidget(viewport, vertical))
{
    const RAZ::Style& styles = ModuleViewStyle(Strova::Key("EventPlayer"));
    SetStyle(*RAZ::Detail::ChildStyle(styles, Strova::Key("Bar")));
    range->SetSnap(vertical ? 12.0f : 384.0f);
    range->SetStyle(*RAZ::Detail::ChildStyle(styles, Strova::Key(vertical ? "ScrollY" : "ScrollX")));
    zoom->SetStyle(*RAZ::Detail::ChildStyle(styles, Strova::Key(vertical ? "ZoomY" : "ZoomX")));
    SetAxis(vertical, false, false, false);
    range->SetAxis(vertical, vertical, false, false);
    zoom->SetAxis(vertical, false, false, false);
    zoom->SetAlignment(0, 0, 3);
    zoom->SetParent(*this);
    range->SetAlignment(0, 3, 3);
    range->SetParent(*this);
    if (vertical) zoom->SendTop();
    // Comes after SetParent because the zoom widget's update climbs its parents to find the meter.
    zoom->Update();
}

void ViewBar::SetRange(float total, float start, float visible) { range->SetRange(total, start, visible); }

RAZ::AbstractViewBar& ViewBar::Create(RAZ::ViewPort& viewport, bool vertical)
{
    return *new (*Strova::Detail::kStandardAllocator) ViewBar(viewport, vertical);
}

// ---- drum map column ----

namespace
{
// Draws the column's background and then what its layout built.
// Shared by every drum map column and never released: the last column to go must not take it
// with it, or the next one would draw with freed memory.
class DrumMapRenderer final : public RAZ::Core::Renderer
{
public:
    void OnDelete() const override {}
    void OnDraw(RAZ::Core::Matrix& matrix, RAZ::Object& object, bool) override
    {
        // Null for an object of another type, which then gets the background and nothing more.
        auto* column = dynamic_cast<DrumMapView*>(&object);
        // The viewport places its content through the object's own position and scale, which
        // the matrix does not hold yet.
        const RAZ::Point savedOffset = matrix.offset;
        const RAZ::Scale savedScale = matrix.scale;
        // Uses the outer scale, so it must come before the scale itself is changed. With offset
        // 10, scale 2 and an object at 5 with scale 3, the result is offset 20 and scale 6.
        matrix.offset = RAZ::Point(object.position.x * matrix.scale.x + matrix.offset.x,
                                   object.position.y * matrix.scale.y + matrix.offset.y);
        matrix.scale = RAZ::Scale(object.scale.x * matrix.scale.x, object.scale.y * matrix.scale.y);
        const Strova::System::Transform t = matrix.GetTransform();
        // Put back before drawing: the matrix belongs to the caller, and t already holds the
        // combined values.
        matrix.offset = savedOffset;
        matrix.scale = savedScale;
        Solid(t, RAZ::Rect(0.0f, 0.0f, object.size.width, object.size.height), DrumMapView::kBackground);
        if (!column) return;
        // What the layout built is in units, as the object's scale takes them.
        for (const DrumMapView::Text& text : column->texts)
            DrawCache(text.graphic, t, column->colour);
        DrawCache(column->lineGraphic, t, DrumMapView::kLine);
        DrawCache(column->focusGraphic, t, column->colour);
    }
};

DrumMapRenderer& SharedRenderer()
{
    static DrumMapRenderer* renderer = new (*Strova::Detail::kStandardAllocator) DrumMapRenderer();
    return *renderer;
}

// Returns null when the style has no such font; Build then leaves the names without graphics. The
// cast to Font holds because the lookup asks for that type.
RAZ::Detail::Font* ColumnFont()
{
    const RAZ::Style& sheet = ModuleViewStyle(Strova::Key("EventPlayer"));
    const Strova::Address address(
        Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<RAZ::Detail::Font>::value),
        Strova::Key("RobotoMedium"));
    const Strova::Object* found = RAZ::Detail::FindResource(sheet, address, RAZ::Detail::Font::kObjectType);
    return const_cast<RAZ::Detail::Font*>(static_cast<const RAZ::Detail::Font*>(found));
}
} // namespace

DrumMapView::DrumMapView(RAZ::Object& owner, DrumMapNotes& notes, const Colour& laneColour)
    : editor(owner), map(notes), colour(laneColour)
{
    SetMouseCursor(Strova::System::kCursorHand);
    EnableOnAttachDetachWindow(true);
    // The drum map announces no focus change of its own: a pad chosen in the instrument's
    // editor is seen here, one read a tick.
    EnableOnClock(true);
    Update();
}

DrumMapView::~DrumMapView() = default;

void DrumMapView::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodate,
                              RAZ::Core::LayoutFunction& align)
{
    ApplyStyle();
    // One unit wide, a row a unit, at least 16 rows.
    accommodate = [](RAZ::Object& object, Strova::Object&)
    { object.layoutData.measured = RAZ::Size(1.0f, static_cast<DrumMapView&>(object).map.MeasuredRows()); };
    // The names and lines are built to the view's pixel scale and row direction, so this is done
    // at align and repeated with each one.
    align = [](RAZ::Object& object, Strova::Object&)
    {
        const RAZ::ViewPort::View& view = RAZ::GetContainingView(object);
        const RAZ::Size& scale = view.GetPixelScale();
        const RAZ::Size& px = view.GetPixelSize();
        static_cast<DrumMapView&>(object).Build({scale.width, scale.height}, {px.width, px.height},
                                                Strova::Get<1>(view.GetInversion()));
    };
    SetRenderer(SharedRenderer(), 0);
}

void DrumMapView::OnAttachWindow() { Realign(); }

// Ticks without a focus change stop at the first test. Refresh goes before Realign because Build
// reads the map's lanes and active note; the editor's update then brings the grid and the velocity
// lane along.
void DrumMapView::OnClock(float)
{
    if (!map.FocusMoved()) return;
    map.Refresh();
    Realign();
    editor.Update();
}

// Scale is pixels per unit and px units per pixel; the column is one unit wide, so scale.x is its
// width in pixels. All earlier results are cleared before the width test, so a column too narrow
// for lanes shows just its background.
void DrumMapView::Build(Point scale, Point px, bool invertedY)
{
    texts.clear();
    lines.clear();
    lineGraphic = nullptr;
    focusGraphic = nullptr;
    focusBar = false;
    if (!DrumMapNotes::ShowsLanes(scale.x)) return;
    RAZ::Detail::Font* font = ColumnFont();
    // In pixels, for names and separators alike: a column 200 wide gives 160.
    const float limit = scale.x - 40.0f;
    const float textX = 8.0f * px.x;
    const float fontHeight = font ? Strova::Get<0>(font->GetHeightAndTail()) : 0.0f;
    // A text's origin is its baseline, its letters rising the font's height above it in its
    // own scale; in a view whose rows go up, its y scale is turned over to stay upright. The
    // baseline goes half that height below the row's middle, as the style's text layers
    // centre a line.
    const float flip = invertedY ? -1.0f : 1.0f;
    // With a 12-pixel font and 20-pixel rows px.y is 0.05, so the baseline lies at 0.5 + 0.3 = 0.8
    // of the row, or at 0.2 when the rows go up.
    const float yOffset = 0.5f + flip * 0.5f * fontHeight * px.y;
    const auto& lanes = map.GetLanes();
    auto separator = [&](float y)
    {
        // Rounds to a pixel edge and adds half a pixel, so a thin line runs through the middle of
        // one pixel row and is not spread over two.
        const float at = std::nearbyint(y / px.y) * px.y + 0.5f * px.y;
        lines.push_back({{0.5f * px.x, at}, {0.5f * px.x + limit * px.x, at}});
    };
    for (u32 row = 0; row < lanes.GetSize(); ++row)
    {
        Text text;
        text.name = lanes[row].name;
        if (font) RAZ::Detail::TruncateRight(*font, limit, text.name);
        const float y = static_cast<float>(row);
        text.at = {textX, std::nearbyint((y + yOffset) / px.y) * px.y};
        if (font)
        {
            // Only the graphic is kept; the text object that made it is let go at the end of this
            // block.
            Reference<RAZ::Detail::Font::Text> made(
                &font->CreateText(text.name.GetView(), text.at, RAZ::Size(1.0f / scale.x, flip / scale.y)));
            text.graphic = made->graphic;
        }
        texts.push_back(std::move(text));
        separator(y);
    }
    // Closes the last row: each lane has drawn the line at its own start, so n lanes get n + 1
    // lines.
    separator(static_cast<float>(lanes.GetSize()));
    std::vector<Point> points;
    for (const Line& line : lines)
        points.insert(points.end(), {line.from, line.to});
    lineGraphic = Reference<Strova::System::Graphic>(&Made(Strova::System::kPrimitiveLines, points));
    // A count of 255 is the default that means no single lane is in focus. Otherwise a bar two
    // pixels wide marks the lane: with the first row at note 36, active note 38 lands on row 2.
    if (map.activeNoteCount != 255)
    {
        focusBar = true;
        focus =
            RAZ::Rect(0.0f, static_cast<float>(map.activeFirstNote - map.firstRowNote), 2.0f * px.x, 1.0f);
        RAZ::Detail::Points& fill = RAZ::Detail::TakePointWorkspace();
        RAZ::Detail::AddRectFill(fill, focus);
        focusGraphic = Reference<Strova::System::Graphic>(
            &RAZ::Detail::MakeGraphic(Strova::System::kPrimitiveTriangles, fill));
    }
}

bool DrumMapView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (RAZ::IsClick(message) & 2) return false;
        // Rows are one unit high, so the whole part of y is the row: 2.7 is row 2. The sign is
        // tested before the cast because a negative float has no u32 value.
        const float y = RAZ::GetMousePosition(*this).y;
        // The focused lane moves the bar, the grid's band and the velocity lane's note: the
        // editor's update realigns them, at once.
        if (y >= 0.0f && map.Press(static_cast<u32>(y))) editor.Update();
        RAZ::Detail::UpdateNow(editor);
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // Runs for any release that arrives here, also when the press was above the first row or
        // was passed on, so the map must accept a Release without a Press before it.
        map.Release();
        return true;
    }
    return RAZ::Object::OnMessage(source, message);
}
} // namespace Tessaline::EventPlayerWidgets
