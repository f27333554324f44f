/*
 * Loads the editor's style sheet once and resolves its named styles into members, so that views
 * can use them without looking them up by name. The constructor walks the sheet from the root
 * down, and each lookup starts from a style found earlier. That makes the order of the assignments
 * part of the code's correctness.
 */
#include "app/orisca/graphics.h"

#include "app/ui/styles.h"
#include "orisca/engine.h"
#include "strova/glx/style_record.h"

namespace OriscaX
{
namespace
{
using Style = Graphics::Style;
// Looks one level down only, and dereferences the parent, so the parent must already be set.
Style Child(Style parent, const char* name) { return Strova::RAZ::Detail::ChildStyle(*parent, Strova::Key(std::string_view(name))); }
} // namespace

Graphics::Graphics()
{
    Strova::RAZ::StyleSheet& loaded = Tessaline::RetrieveStyleSheet(Engine::kClass, Strova::MakeView(L"orisca-styles.txt"));
    // Holds a counted reference to the sheet, because root is taken from its plain address just
    // below.
    sheet = Strova::Reference<Strova::Object>(&loaded);
    root = &loaded;
    view = Child(root, "View");
    voiceDisplay = Child(root, "VoiceDisplay");
    // A nested style takes one call per level: here root to "VoiceDisplay", then to "Polyphony".
    polyphony = Child(voiceDisplay, "Polyphony");
    panic = Child(voiceDisplay, "Panic");
    groupView = Child(root, "GroupView");
    listBtn = Child(groupView, "ListBtn");
    footer = Child(groupView, "Footer");
    padsBtn = Child(groupView, "PadsBtn");
    trackBtn = Child(groupView, "TrackBtn");
    pad = Child(groupView, "Pad");
    label = Child(groupView, "Label");
    audition = Child(groupView, "Audition");
    list = Child(groupView, "List");
    listItem = Child(list, "item");
    listAdd = Child(list, "add");
    sampleDisplay = Child(root, "SampleDisplay");
    loopBtn = Child(sampleDisplay, "LoopBtn");
    tabGroup = Child(root, "TabGroup");
    tabPopup = Child(tabGroup, "popup");
    section = Child(root, "Section");
    sectionHeader = Child(section, "header");
    headerTab = Child(sectionHeader, "tab");
    headerPower = Child(sectionHeader, "Power");
    headerOption = Child(sectionHeader, "option");
    headerIndex = Child(sectionHeader, "index");
    pitchSection = Child(root, "PitchSection");
    mixSection = Child(root, "MixSection");
    lowerSection = Child(root, "LowerSection");
    controls = Child(root, "Controls");
    controlsMain = Child(controls, "Main");
    controlsSub = Child(controls, "Sub");
    controlsMod = Child(controls, "Mod");
    engine = Child(root, "Engine");
    voiceFx = Child(root, "VoiceFX");
    aux = Child(root, "Aux");
    modulator = Child(root, "Modulator");
    modulatorDisplay = Child(modulator, "Display");
    modulatorVelocity = Child(modulatorDisplay, "Velocity");
    modulatorDragHandle = Child(modulatorDisplay, "DragHandle");
    // Looked up from the root, unlike the modulator styles above: "ModulatorLower" is a sibling of
    // "Modulator", not its child.
    modulatorLower = Child(root, "ModulatorLower");
    sideBar = Child(root, "SideBar");
    sideBarProperty = Child(sideBar, "Property");
    sideBarReverse = Child(sideBar, "ReverseBtn");
    // This child is found by a ready-made key instead of a name, so it bypasses the helper.
    sideBarThird = Strova::RAZ::Detail::ChildStyle(*sideBar, kSideBarThird);
    matrix = Child(root, "Matrix");
    mapArea = Child(root, "MapArea");
    mapPage = Child(mapArea, "page");
    mapProperty = Child(mapArea, "property");
    mapMap = Child(mapArea, "map");
    mapZoombar = Child(mapArea, "zoombar");
    mapKeyboard = Child(mapArea, "keyboard");
    // Third level: mapArea, then mapProperty, then "label"; moving this above mapProperty's
    // assignment would break the lookup.
    mapPropertyLabel = Child(mapProperty, "label");
    mapPropertyValue = Child(mapProperty, "value");
    mapKeyboardContent = Child(mapKeyboard, "content");
}

Graphics::~Graphics() = default;
} // namespace OriscaX
