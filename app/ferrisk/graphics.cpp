/*
 * Resolves the look of the editors from one style sheet, builds two small triangle graphics and
 * draws the volume control's level meter. The constructor works down the style tree, so a parent
 * is resolved before the styles looked up in it. The meter keeps references to its control and
 * engine, reads both afresh on every draw and lets LayOutMeter turn them into pixel positions. It
 * borrows the pointer graphic from the shared Graphics instance at draw time.
 */
#include "app/ferrisk/graphics.h"

#include "app/ui/styles.h"
#include "app/ferrisk/volume_meter.h"
#include "ferrisk/engine_impl.h"
#include "strova/glx/library.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_record.h"
#include "strova/system/gl/renderer.h"

namespace Ferrisk
{
namespace
{
using Style = Graphics::Style;
Style Child(Style parent, const char* name) { return Strova::RAZ::Detail::ChildStyle(*parent, Strova::Key(std::string_view(name))); }

// Reads the array as six x, y pairs, three to a triangle: kLevelPointer gives (-3, 4), (3, 4), (0,
// 9) and then (0, 16), (-3, 21), (3, 21). The result can be null, so whoever draws it has to test
// it first.
Strova::Reference<Strova::System::Graphic> Triangles(const float (&xy)[12])
{
    if (!Strova::RAZ::Core::desktop || !Strova::RAZ::Core::desktop->renderer) return nullptr;
    Strova::Array<Strova::System::Point<float>> points;
    for (int i = 0; i < 12; i += 2)
        points.Push(Strova::System::Point<float>{xy[i], xy[i + 1]});
    return Strova::Reference<Strova::System::Graphic>(
        &Strova::RAZ::Core::desktop->renderer->CreatePrimitives(Strova::System::kPrimitiveTriangles, points.GetView(), 0, 1.0f));
}
} // namespace

Graphics::Graphics()
{
    Strova::RAZ::StyleSheet& loaded = Tessaline::RetrieveStyleSheet(Engine::kClass, Strova::MakeView(L"ferrisk-styles.txt"));
    // The style members are plain pointers and hold nothing, so the object keeps this reference to
    // the sheet they come from.
    sheet = Strova::Reference<Strova::Object>(&loaded);
    root = &loaded;
    grainDisplay = Child(root, "GrainDisplay");
    volume = Child(root, "Volume");
    sampleDisplay = Child(root, "SampleDisplay");
    // Reads sampleDisplay, which has no initial value: moved above that assignment, this line
    // would follow an unset pointer.
    modulatedMarkers = Child(sampleDisplay, "ModulatedMarkers");
    audition = Child(sampleDisplay, "Audition");
    zoombarGrid = Child(sampleDisplay, "zoombar-grid");
    navBar = Child(root, "NavBar");
    tab = Child(navBar, "Tab");
    restart = Child(navBar, "Restart");
    gate = Child(navBar, "Gate");
    section = Child(root, "Section");
    sectionHeader = Child(section, "header");
    power = Child(sectionHeader, "Power");
    popup = Child(sectionHeader, "Popup");
    paramStrip = Child(root, "ParamStrip");
    control = Child(paramStrip, "Control");
    poti = Child(control, "poti");
    spacer = Child(control, "Spacer");
    modRing = Child(paramStrip, "ModRing");
    transport = Child(paramStrip, "Transport");
    play = Child(transport, "Play");
    position = Child(transport, "Position");
    cycle = Child(paramStrip, "Cycle");
    cyclePopup = Child(cycle, "Popup");
    cycleSlider = Child(cycle, "Slider");
    notes = Child(paramStrip, "Notes");
    notesItem = Child(notes, "item");
    positionHandle = Triangles(kPositionHandle);
    levelPointer = Triangles(kLevelPointer);
}

Graphics::~Graphics() = default;

Graphics::VolumeMeter::VolumeMeter(const Strova::RAZ::Poti& volume_, const Engine& engine_) : volume(volume_), engine(engine_) {}

void Graphics::VolumeMeter::Render(const Strova::System::Transform& t, const Strova::System::Colour&) const
{
    using Strova::System::Colour;
    using Strova::System::Transform;
    const Meter& meter = engine.GetPeakInfo();
    const float levels[2] = {meter.peak[0], meter.peak[1]};
    const float overs[2] = {meter.clipHold[0], meter.clipHold[1]};
    const auto range = volume.GetRange();
    const MeterLayout l = LayOutMeter(volume.size.width, volume.GetValue(), Strova::Get<0>(range), Strova::Get<1>(range), levels, overs);
    auto colour = [](const float (&c)[4]) { return Colour{c[0], c[1], c[2], c[3]}; };
    // Maps meter pixels through the control's transform. With an offset of 100 and a scale of 2, y
    // 7 lands at 114 and a height of 4 becomes 8.
    auto at = [&t](float x, float y, float sx, float sy) {
        Transform r = t;
        r.offset = {t.offset.x + x * t.scale.x, t.offset.y + y * t.scale.y};
        r.scale = {sx * t.scale.x, sy * t.scale.y};
        return r;
    };
    const Strova::System::Graphic& solid = *Strova::RAZ::Detail::kSolidRectangle;
    for (const MeterLayout::Channel& c : l.channels)
    {
        solid.Render(at(0.0f, c.y, l.trackWidth, 4.0f), colour(kDisplayBackground));
        if (c.length) solid.Render(at(0.0f, c.y, static_cast<float>(c.length), 4.0f), colour(kIndicator));
        // The light is painted in both states, in the background colour while it is off.
        solid.Render(at(l.overX, c.y, 4.0f, 4.0f), colour(c.over ? kIndicator : kDisplayBackground));
    }
    // Without a live shared instance the bars still appear and just the pointer is left out.
    if (!Graphics::IsAwake()) return;
    if (const Strova::System::Graphic* pointer = Graphics::Acquire().levelPointer.Get())
    {
        // The shadow goes first, one pixel right and down, so that the white pointer covers it.
        pointer->Render(at(l.pointerX + 1.0f, 1.0f, 1.0f, 1.0f), colour(kShadow));
        pointer->Render(at(l.pointerX, 0.0f, 1.0f, 1.0f), Colour{1.0f, 1.0f, 1.0f, 1.0f});
    }
}
} // namespace Ferrisk
