#include "app/ferrisk/graphics.h"

#include "app/ui/styles.h"
#include "ferrisk/engine.h"
#include "strova/glx/desktop.h"
#include "strova/glx/style_record.h"
#include "strova/system/gl/renderer.h"

namespace Ferrisk
{
namespace
{
using Style = Graphics::Style;
Style Child(Style parent, const char* name) { return Strova::RAZ::Detail::ChildStyle(*parent, Strova::Key(std::string_view(name))); }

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
    sheet = Strova::Reference<Strova::Object>(&loaded);
    root = &loaded;
    grainDisplay = Child(root, "GrainDisplay");
    volume = Child(root, "Volume");
    sampleDisplay = Child(root, "SampleDisplay");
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
} // namespace Ferrisk
