#pragma once
// The map editor's implementation with its widgets, for the editor and its tests.
#include "app/orisca/editor/map_editor.h"
#include "app/ui/keyboard.h"
#include "strova/glx/grid.h"
#include "strova/glx/poti.h"
#include "strova/glx/viewport.h"

namespace OriscaX
{
class MapEditorImpl final : public MapEditor
{
public:
    static constexpr Strova::u32 kFieldCount = 19;
    static constexpr Strova::u32 kLoopModeIndex = 4;
    static constexpr const wchar_t* kProperties[kFieldCount] = {
        L"Root Key",  L"Start",       L"End",         L"Fade Out",    L"Loop Mode", L"Loop Start", L"Loop End",
        L"Loop X-Fade", L"Key Lo",    L"Key Hi",      L"Vel Lo",      L"Vel Hi",    L"Key Lo Fade", L"Key Hi Fade",
        L"Vel Lo Fade", L"Vel Hi Fade", L"Gain",      L"Pan",         L"Tune"};
    // Indexed by the loop flags: bit 0 until release, bit 1 flip, bit 2 loop on.
    static constexpr const wchar_t* kLoopflagsToMode[8] = {L"Off",           L"Off",           L"Off",
                                                            L"Off",           L"Until End",     L"Until Release",
                                                            L"Flip Until End", L"Flip Until Release"};

    explicit MapEditorImpl(Editor& editor);
    ~MapEditorImpl() override;

    void OpenSample(const DSP::Sample& sample) override;
    void Encode(Strova::Data::Encoder& encoder) const override;
    void Decode(Strova::Data::Decoder& decoder) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Editor& editor;
    Interface& interface;
    Strova::SignalListener<Strova::u32> interfaceListener;
    Strova::RAZ::TabGroup tabGroup;
    Strova::RAZ::Object body;
    // Before the views that show it: a view's end still reaches its content.
    Strova::RAZ::Object ruler;
    Strova::Reference<Strova::RAZ::Grid> rulerGrid;
    Strova::RAZ::ViewPort mapView{true, false, true};
    Strova::RAZ::ViewPort rulerView{true, false, true};
    Strova::RAZ::ViewPort keyboardView{true, false, true};
    Strova::Reference<Tessaline::Keyboard> keyboard;
    Strova::Reference<Strova::RAZ::Object> content;
    Strova::RAZ::DragEdit fields[kFieldCount];
    Strova::RAZ::Popup loopMode;
    Strova::RAZ::Object pages[3];
    Strova::Array<Strova::Reference<Strova::RAZ::Object>> cells;
    Interface::ZoneState zoneState;
    // The value field whose drag holds the interface's transaction open.
    static constexpr Strova::u32 kNoFieldDrag = ~0u;
    Strova::u32 fieldDrag = kNoFieldDrag;
    // The field being typed into once the zones changed under it, the zones its box was
    // opened on (the ones the fields showed then), and a stand-in that takes that field's new
    // values meanwhile, so that the typed text stays.
    Strova::u32 typedField = kNoFieldDrag;
    Strova::Array<Interface::ZoneRef> typedZones;
    Strova::Array<Interface::ZoneRef> shownZones;
    Strova::RAZ::DragEdit standIn;
    // Runs while typedField is set, to show the zones again once the box closes.
    Strova::SignalListener<float> typingClock;

private:
    // The field with an open text box, or kNoFieldDrag.
    Strova::u32 TypingField() const;
    void EndTyped();
    Strova::RAZ::Object& Control(Strova::u32 index) { return index == kLoopModeIndex ? static_cast<Strova::RAZ::Object&>(loopMode) : fields[index]; }
    void BuildPage(Strova::u32 page, std::initializer_list<Strova::u32> indices);
    // The focus is the zone whose trim and loop a start or end field keeps the other end of.
    void ApplyField(Strova::u32 index, float v, const SamplerV3::Zone* focus);
    void OnLoopMode(Strova::u32 item);
};
} // namespace OriscaX
