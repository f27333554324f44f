/*
 * Resolves the editor's styles in one pass when the registry is built and keeps them as plain
 * pointers. The constructor loads the sheet first and then looks up each style by name under a
 * parent pointer set on an earlier line, so a parent has to stay above its children. Acquire also
 * publishes the instance through the global pointer, and the destructor takes it back.
 */
#include "app/zirv/styles.h"

#include "app/ui/styles.h"
#include "strova/glx/style_record.h"
#include "zirv/engine.h"

namespace Zirv
{
namespace
{
using Style = Styles::Style;
// Dereferences the parent unchecked, so the parent must already be assigned. The name is looked up
// relative to that parent.
Style Child(Style parent, const char* name)
{
    return Strova::RAZ::Detail::ChildStyle(*parent, Strova::Key(std::string_view(name)));
}
using Held = Strova::Detail::The<Styles>;
} // namespace

Styles* styles = nullptr;

Styles& Styles::Acquire()
{
    // While the first call runs the constructor, the global pointer is still null; it is set only
    // after this returns.
    Styles& made = Held::Acquire();
    styles = &made;
    return made;
}

bool Styles::IsAwake() { return Held::IsAwake(); }

Styles::Styles()
{
    Strova::RAZ::StyleSheet& loaded = Tessaline::RetrieveStyleSheet(Engine::kClass, Strova::MakeView(L"zirv-styles.txt"));
    // The style pointers below own nothing; this reference is the registry's hold on the sheet.
    sheet = Strova::Reference<Strova::Object>(&loaded);
    root = &loaded;
    editor = Child(root, "Editor");
    header = Child(root, "Header");
    headerPlay = Child(header, "Play");
    headerMidi = Child(header, "Midi");
    headerPoly = Child(header, "Poly");
    headerPanic = Child(header, "Panic");
    sliceDisplay = Child(root, "SliceDisplay");
    mapping = Child(sliceDisplay, "Mapping");
    sampleDisplay = Child(sliceDisplay, "SampleDisplay");
    zoombar = Child(sliceDisplay, "Zoombar");
    trim = Child(sampleDisplay, "Trim");
    selection = Child(sampleDisplay, "Selection");
    highlight = Child(sampleDisplay, "Highlight");
    dim = Child(sampleDisplay, "Dim");
    properties = Child(root, "Properties");
    section = Child(properties, "Section");
    keyValue = Child(properties, "KeyValue");
    track = Child(properties, "Track");
    // Shares the name "Trim" with the sample display's style; the different parent keeps them
    // apart.
    trimTab = Child(properties, "Trim");
    marker = Child(properties, "Marker");
    loop = Child(properties, "Loop");
    power = Child(properties, "Power");
    unlink = Child(properties, "Unlink");
    tail = Child(properties, "Tail");
    release = Child(properties, "Release");
    loopFlip = Child(properties, "LoopFlip");
    tempo = Child(properties, "Tempo");
    exportCell = Child(properties, "Export");
    exportMidi = Child(exportCell, "MIDI");
    exportSlice = Child(exportCell, "Slice");
    exportLoop = Child(exportCell, "Loop");
    exportOptions = Child(exportCell, "Options");
    sectionStyle = Child(root, "Section");
    sectionHeader = Child(sectionStyle, "header");
    sectionPower = Child(sectionHeader, "Power");
    sectionIndex = Child(sectionHeader, "Index");
    paramArea = Child(root, "ParamArea");
    all = Child(paramArea, "All");
    dec = Child(paramArea, "Dec");
    inc = Child(paramArea, "Inc");
    popup = Child(paramArea, "Popup");
    subPopup = Child(paramArea, "SubPopup");
    root_ = Child(paramArea, "Root");
    rootKey = Child(root_, "Key");
    rootClear = Child(root_, "Clear");
    param = Child(paramArea, "Param");
    subParam = Child(paramArea, "SubParam");
    modulator = Child(paramArea, "Modulator");
    modulatorDisplay = Child(modulator, "Display");
    sensitivity = Child(paramArea, "Sensitivity");
    sensitivityPoti = Child(sensitivity, "poti");
    voiceFx = Child(paramArea, "VoiceFX");
    footer = Child(root, "Footer");
    footerPopup = Child(footer, "Popup");
    footerMatrix = Child(footer, "Matrix");
    sliceSection = Child(root, "SliceSection");
    sliceMarkers = Child(sliceDisplay, "SliceMarkers");
    // Dereferences keyValue, so it must follow that lookup.
    Register<StyledPropertyRow>(*keyValue);
}

Styles::~Styles()
{
    // Code that tests the global pointer then sees that no registry is left.
    styles = nullptr;
}
} // namespace Zirv
