/*
 * Declares the menu as one object that holds its widgets by value beside the state they show. Two
 * listeners carrying 32-bit codes, a message handler and an update hook bring changes in, and
 * static callbacks are handed the menu because they have no object of their own. Data members and
 * handlers are public so that tests can reach them, while the stepping and filling helpers stay
 * private.
 */
#pragma once
// The preset menu's implementation, for the menu itself and its tests.
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell_hooks.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

namespace Tessaline
{
namespace Engine
{
// A declaration is enough because the class below holds just a reference; code that uses the
// module needs its full type.
class Module;
}

class PresetMenuImpl : public PresetMenu
{
public:
    using WText = Strova::Array<wchar_t>;
    using Table = Strova::Sequence<WText, WText, Strova::StandardCompare>;

    // The label of a module without a label or file.
    static const wchar_t kNew[];

    explicit PresetMenuImpl(EditorHooks& editor);
    ~PresetMenuImpl() override;

    void Open() override;
    void SetPath(const WText& path) override;
    void LoadPrevious() override;
    void LoadNext() override;
    void Encode(Strova::Data::Encoder& encoder) const override;
    void Decode(Strova::Data::Decoder& decoder) override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& sender, Strova::RAZ::Msg& message) override;

    static void OnNotification(Strova::u32 code, PresetMenuImpl& menu);
    static Strova::RAZ::Object& OnCreateItem(Strova::u32 index, PresetMenuImpl& menu);
    static void OnClickPath(PresetMenuImpl& menu, const WText& folder);
    bool OnSelectItem(Strova::RAZ::Object& sender, Strova::RAZ::Msg& message);
    bool OnOpenItem(Strova::RAZ::Object& sender, Strova::RAZ::Msg& message);

    // The drop-down while it is open, else null.
    Strova::RAZ::Menu* GetDropDown() const;

    Strova::SignalListener<Strova::u32> settingsListener;
    // Not owned: a reference cannot be empty or reseated, so the module has to outlive the menu,
    // as do the editor hooks below.
    Engine::Module& module;
    Strova::SignalListener<Strova::u32> moduleListener;
    EditorHooks& editor;
    Strova::Sequence<WText, Strova::Detail::Null, Strova::StandardCompare> extensions;
    WText folder;
    WText shownLabel;
    bool shownModified = false;
    bool shownMonolith = false;
    bool embedCheckPending = false;
    Table presets;
    Table noPresets;
    // Does not own its table and has no default here, so the constructor must set it before the
    // first read.
    const Table* shownList;
    Strova::RAZ::Button folderButton;
    Strova::Reference<Strova::RAZ::Menu, false> folderMenu;
    Strova::RAZ::ScrollerType<Strova::RAZ::Vector> presetList;
    Strova::RAZ::Button previousButton;
    Strova::RAZ::Button nextButton;
    Strova::RAZ::Popup presetPopup;
    Strova::RAZ::Object embedIndicator;
    Strova::RAZ::Button saveButton;
    // Set while the drop-down selects the current preset itself.
    bool selecting = false;

private:
    void Step(int direction);
    void FillFolderMenu();
    bool CountsAsSavedWithSamples() const;
    void LoadRow(Strova::u32 index);
};
} // namespace Tessaline
