#pragma once
// The Orisca instrument's editor: a header with the group-view toggle, the preset menu, the
// live voice count with its polyphony menu and the panic button; the focused zone's waveform
// with trim and loop markers, a loop button and the play cursor; the group view; and the
// "Edit" and "Mapping" pages with the focused group's choke, cycle and output popups. Its view
// state travels in the module's property set. Main thread only.
#include "app/orisca/graphics.h"
#include "app/orisca/interface.h"
#include "app/ui/hints.h"
#include "app/ui/sample_display.h"
#include "app/ui/shell/editor.h"
#include "dsp/views/sample_markers.h"
#include "engine/interfaces.h"
#include "orisca/engine.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"

namespace OriscaX
{
class MapEditor;

class Editor : public Tessaline::Editor
{
public:
    static const Strova::ObjectClass kObjectType;
    class GroupView;
    class ParamArea;
    struct Private;

    static constexpr Strova::u32 kChunkKey = 0x02004000;
    static constexpr const wchar_t* kPolyphony[8] = {L"1", L"2", L"4", L"8", L"16", L"32", L"64", L"128"};
    static constexpr const wchar_t* kSlash = L" / ";
    static constexpr const wchar_t* kChokeGroupLabels[9] = {L"Off", L"1", L"2", L"3", L"4",
                                                             L"5",   L"6", L"7", L"8"};
    // Which view-flag bits a decode keeps from the shown page, by the restoring flag.
    static constexpr Strova::u8 st_viewflags[2] = {0x02, 0x00};
    // View flags: the group view shows; the "Mapping" page is selected; bit 2 only counts as
    // mapping for the usage report.
    static constexpr Strova::u8 kGroupsFlag = 1, kMappingFlag = 2, kMappingReportFlag = 4;

    explicit Editor(Engine& engine);
    ~Editor() override;

    // A sample for the pad page when the group view shows with its pads; false otherwise.
    bool OpenSampleInPadView(const DSP::Sample& sample);
    // The address of the state record and of the pad root key in the module's stores.
    static Strova::Address GetStateAddress();
    static Strova::Address GetRootKeyAddress();

    void OnClock(float seconds) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override;
    void OnEncode() const override;
    bool OnDecode(Strova::u32 version) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;
    bool OnOpen(WView path) override;

    Engine& engine;
    SamplerV3::ComponentImpl& component;
    Tessaline::Engine::iDrumMap* drumMap = nullptr;
    Strova::Reference<Tessaline::HintFile, false> hints;
    Interface interface;
    Strova::u8 viewFlags = 0;
    // 0xFF: nothing applied yet, so the first update lays out whatever the flags are.
    Strova::u8 appliedFlags = 0xFF;
    // Held, so that the styles go with the last editor while the toolkit library they were
    // compiled for still lives: a UI restart makes another, whose context knows none of
    // their textures and buffers.
    Strova::Reference<Graphics> graphicsHeld;
    Graphics& graphics;
    Strova::RAZ::Button groupsButton;
    Strova::RAZ::Object voiceDisplay;
    Strova::RAZ::Popup polyphonyPopup;
    Strova::Reference<Strova::RAZ::Text> polyphonyText;
    Strova::RAZ::Button panicButton;
    Strova::Reference<GroupView, false> groupView;
    Tessaline::SampleDisplay sampleDisplay;
    Strova::Reference<DSP::SampleDisplay::Markers, false> markers;
    Strova::Reference<DSP::SampleDisplay::NameDisplay, false> nameDisplay;
    Strova::RAZ::Button loopButton;
    // Null while no parameter area is installed (see param_area.h): the page stays empty.
    Strova::Reference<ParamArea, false> paramArea;
    Strova::Reference<MapEditor, false> mapEditor;
    Strova::RAZ::TabGroup tabGroup;
    Strova::RAZ::Popup chokePopup, cyclePopup, outputPopup;
    Strova::SignalListener<Strova::u32> interfaceListener;
    Strova::u32 clockCache = 0xFFFFFFFFu;
    // How often the voice count's text was set (it is set only when a number changes).
    Strova::u32 voiceTextWrites = 0;

    Strova::RAZ::Object separator;
    Strova::RAZ::Object displayBox;
    Strova::RAZ::Object editPage;
    Strova::RAZ::Object popupStrip;
    Strova::Reference<Strova::RAZ::Object> presetMenu;
};

// Installs the editor as the module views' Orisca editor (done at start-up).
void InstallEditor();
} // namespace OriscaX
