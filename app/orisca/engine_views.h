#pragma once
#include "app/orisca/generic_control.h"
#include "app/orisca/selection.h"
#include "app/ui/display.h"
#include "app/ui/hints.h"
#include "app/ui/lfo_display.h"
#include "strova/glx/custom_drawable.h"

// The modulator tile, the LFO tile and the playback-engine page of the Sampler V3 editor.
// They show the selection's focus group and edit every selected group; they refresh when
// their owner or their own edits ask for an update. Main thread only.
namespace SamplerV3
{
// The display and parameter styles of a section, compiled once per style.
class SectionStyle : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit SectionStyle(const Strova::RAZ::Style& style);
    static const SectionStyle& Of(const Strova::RAZ::Style& style);

    const Strova::RAZ::Style* display;
    const Strova::RAZ::Style* param;
};

namespace Detail
{
// Where a page of the group's parameter component starts.
u32 FirstIndex(const Group& group, const Group::PageView& page);
} // namespace Detail

class ModulatorView : public Strova::RAZ::Object
{
public:
    ModulatorView(Selection& selection, const Strova::RAZ::Style& style);
    ~ModulatorView() override;

    void Connect(u8 index);
    // What the drag manager shows while the tile is dragged: a copy of its display.
    Strova::Reference<Strova::RAZ::Object> CreateDragCursor();

    Tessaline::Display& GetDisplay() const { return *m_display; }
    Strova::RAZ::Object& GetFooter() const { return *m_footer; }

protected:
    Selection& m_selection;
    Strova::Reference<Tessaline::Display, false> m_display;
    u8 m_index = 0;
    Strova::Reference<Strova::RAZ::Object, false> m_footer;
};

class LfoView : public ModulatorView
{
public:
    static constexpr const wchar_t* kSyncModes[3] = {L"Off", L"Sync", L"Lock"};

    LfoView(Selection& selection, const Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~LfoView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The menu's choice: "Set Lfo Sync" on every selected group.
    void SelectSync(u32 mode);

    Detail::PopupControl& GetSync() const { return *m_sync; }
    Tessaline::Control& GetControl(u32 i) const { return *m_controls[i]; }

private:
    Strova::Reference<Tessaline::LfoDisplay, false> m_lfo;
    Strova::Reference<Detail::PopupControl, false> m_sync;
    Strova::Reference<Tessaline::Control, false> m_controls[4];
};

class EngineView : public Strova::RAZ::Object
{
public:
    struct Mode
    {
        Strova::Key key;
        const wchar_t* name;
        Strova::Reference<Strova::System::Graphic> (*logo)(const Strova::RAZ::Size&);
    };
    struct Private
    {
        static const Mode kModes[3];
        static Strova::Reference<Strova::System::Graphic> CreateGranularLogo(const Strova::RAZ::Size& size);
        // The granular logo's two curves: points (x, y) in the size's coordinates.
        static Strova::Array<Strova::Array<Strova::System::Point<float>>> GranularCurves(const Strova::RAZ::Size& size);
    };

    EngineView(Selection& selection, const Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~EngineView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The menus' choices and the option buttons' press.
    void SelectEngine(u32 mode);
    void SelectOption(Strova::Key property, Strova::s32 value);
    void ToggleOption(Strova::Key property, u32 fallback);

    Strova::RAZ::Popup& GetModePopup() const { return *m_mode; }
    Strova::RAZ::Object& GetKnobs() const { return *m_knobs; }
    Strova::RAZ::Object& GetOptions() const { return *m_options; }
    Tessaline::Control& GetControl(u32 i) const { return *m_controls[i]; }

private:
    // The knob's caption and value in the main view's read-out.
    void ShowKnob(Strova::RAZ::Poti& knob);

    Selection& m_selection;
    Strova::Reference<Strova::RAZ::Detail::CustomDrawable, false> m_displayObject;
    Strova::Reference<Strova::RAZ::Object, false> m_row;
    Strova::Reference<Strova::RAZ::Popup, false> m_mode;
    Strova::Reference<Tessaline::Control, false> m_controls[3];
    Strova::Reference<Strova::RAZ::Object, false> m_knobs;
    Strova::Reference<Strova::RAZ::Object, false> m_options;
    Strova::Key m_shownEngine{0u};
    Strova::Reference<Records, false> m_drag;
};
} // namespace SamplerV3
