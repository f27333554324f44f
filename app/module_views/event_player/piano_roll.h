#pragma once
// The event player editor's widgets: the left column (header buttons, note column viewport,
// modulation list, footer), the right column (ruler, grid and velocity lane viewports, all
// scrolled and zoomed together with the grid leading), the three rulers the style's "Grid"
// layers draw, the renderers of notes and velocities, the zoom bars and the drum map column.
// Main thread.
#include "app/module_views/event_player/drum_map.h"
#include "app/module_views/event_player/grid_geometry.h"
#include "strova/core/signal.h"
#include "strova/glx/grid.h"
#include "strova/glx/menu.h"
#include "strova/glx/range.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/graphic.h"

#include <vector>

namespace Tessaline
{
class EventPlayerView;

namespace EventPlayerWidgets
{
using Point = Strova::RAZ::Point;
using Colour = Strova::System::Colour;

// The end shade darkens everything after the pattern's end.
inline constexpr Colour kEndShade{56.0f / 255.0f, 56.0f / 255.0f, 56.0f / 255.0f, 128.0f / 255.0f};
inline constexpr Colour kBandFill{216.0f / 255.0f, 216.0f / 255.0f, 216.0f / 255.0f, 24.0f / 255.0f};
inline constexpr Colour kBandLine{216.0f / 255.0f, 216.0f / 255.0f, 216.0f / 255.0f, 1.0f};
// The focus band is faint: the note colour at this share of its alpha.
inline constexpr float kFocusBandAlpha = 0.04125f;

// The grid's notes (false) or the lane's velocities (true). Rebuilt when its content is
// aligned; drawing replays the caches.
template <bool kLane> class Renderer final : public Strova::System::Graphic
{
public:
    explicit Renderer(EventPlayerView& owner) : view(owner) {}
    // The "Graphic" layer's redraw function of its content.
    static Strova::System::Graphic& OnAlign(Strova::RAZ::Object& content, EventPlayerView& view);
    void Render(const Strova::System::Transform& transform,
                const Strova::System::Colour& colour) const override;

    EventPlayerView& view;
    // Grid: focus band, fills, outlines; lane: unselected, selected.
    Strova::Reference<Strova::System::Graphic> caches[3];
    // The rubber band's fill and outline.
    std::vector<std::pair<Strova::Reference<Strova::System::Graphic>, Colour>> overlays;
};

// One zoom step per 64 points of vertical drag; the levels double from the smallest to the
// content's extent.
class ZoomWidget final : public Strova::RAZ::Object
{
public:
    ZoomWidget(Strova::RAZ::ViewPort& zoomed, bool vertical);
    void OnUpdate() override;
    Strova::u8 OnMouseClick(Strova::u8 flags) override;
    void OnMouseDrag(const Point& delta) override;
    // The level a vertical drag distance reaches from the level in force at the press.
    float LevelAfter(float distance);

    Strova::RAZ::ViewPort& viewport;
    bool vertical;
    int baseUnit;
    Strova::Array<Strova::u32> levels;
    int dragStep = 0;
    int startLevel = 0;
};

// The note column's vertical bar and the lane's horizontal bar: a zoom widget beside a
// scroll bar.
class ViewBar final : public Strova::RAZ::AbstractViewBar
{
public:
    ViewBar(Strova::RAZ::ViewPort& viewport, bool vertical);
    void SetRange(float total, float start, float visible) override;
    static Strova::RAZ::AbstractViewBar& Create(Strova::RAZ::ViewPort& viewport, bool vertical);

    Strova::Reference<Strova::RAZ::Range> range;
    Strova::Reference<ZoomWidget> zoom;
};

// The named lanes of a drum instrument, one per row, the focused one marked on the left.
class DrumMapView final : public Strova::RAZ::Object
{
public:
    static constexpr Colour kBackground{48.0f / 255.0f, 48.0f / 255.0f, 48.0f / 255.0f, 1.0f};
    static constexpr Colour kLine{36.0f / 255.0f, 36.0f / 255.0f, 36.0f / 255.0f, 1.0f};

    // The editor is updated at once after a press focuses a lane.
    DrumMapView(Strova::RAZ::Object& editor, DrumMapNotes& map, const Colour& colour);
    ~DrumMapView() override;
    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnAttachWindow() override;
    // Follows a focus the instrument set itself, as a press here does.
    void OnClock(float seconds) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // Builds the names, separators and focus bar for a column of that many points per unit
    // and units per pixel, its rows going up the screen when inverted. Nothing but the
    // background outside 40 .. 1064 points.
    void Build(Point pixelScale, Point pixelSize, bool invertedY);

    struct Line
    {
        Point from, to;
    };
    Strova::RAZ::Object& editor;
    DrumMapNotes& map;
    Colour colour;
    // What the renderer draws, in order.
    struct Text
    {
        Strova::Array<wchar_t> name;
        Point at;
        Strova::Reference<Strova::System::Graphic> graphic;
    };
    std::vector<Text> texts;
    std::vector<Line> lines;
    bool focusBar = false;
    Strova::RAZ::Rect focus;
    Strova::Reference<Strova::System::Graphic> lineGraphic, focusGraphic;
};
} // namespace EventPlayerWidgets
} // namespace Tessaline
