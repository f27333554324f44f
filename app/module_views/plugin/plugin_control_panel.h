#pragma once
// The plug-in view's lower half: tabs over the parameter list, the online patch library
// (instruments only) and the user's presets, each library a record-database browser narrowed
// to this plug-in, with its state (the selected tab and each tab's own) kept in the module's
// property set under "ControlPanel", so it is saved with the module. Main thread.
#include "app/module_views/plugin/plugin_parameters.h"
#include "app/streamable.h"
#include "nimbrel/views/database_view.h"
#include "strova/core/signal.h"
#include "strova/system/common_signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/form.h"

namespace Tessaline
{
class PluginViewImpl;
namespace Engine
{
class PluginProcessor;
}

class PluginControlPanel : public Strova::RAZ::TabGroup, public Streamable
{
public:
    // The property-set notifications the panel follows.
    static constexpr Strova::u32 kReset = 1, kDecoded = 2, kEncoding = 3;
    // The domains of the two libraries.
    static constexpr Strova::Key kPatchLibraryDomain{"Lirrow"}, kUserPresetsDomain{"local"};

    explicit PluginControlPanel(PluginViewImpl& view);
    // The last state reaches the property set.
    ~PluginControlPanel() override;

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    // Writes the framed state into the module's property set.
    void Store() const;
    // Reads it back: a chunk under 7 bytes is none.
    void Restore();
    void OnNotify(Strova::u32 code);
    Strova::u32 GetTab() const;
    void SelectTab(Strova::u32 index);

    // A tab browsing the session's database of (domain, class), its query fitted to the
    // plug-in; keyed by the class.
    Nimbrel::DatabaseView& CreateDatabaseView(Strova::Key domain, Strova::Key classKey,
                                              const Strova::RAZ::Style& tabStyle);
    // Narrows the query to the plug-in's records and keeps that as its default.
    static void PrepareQuery(const Engine::PluginProcessor& processor, bool patchLibrary, Nimbrel::Query& query);
    // While the patch library has shown nothing, its database's notifications ask again; the
    // first results end the wait and fit the query anew.
    void OnUpdateLirrow(Nimbrel::DatabaseView& library);
    // The save button's click: the module under a new name, then the presets rescanned.
    void SavePreset();
    // The presets database takes in the user presets folder (presets saved there another way,
    // a key or the file menu, are listed too) and rescans.
    void ListUserPresets();
    // The browser of the tab whose content has that key, or null.
    Nimbrel::DatabaseView* FindDatabaseView(Strova::u32 key) const;

    PluginViewImpl& view;
    Strova::Reference<PluginParameters> parameters;
    // In the tab bar: the selected tab's own button.
    Strova::Reference<Strova::RAZ::Object> headerSlot;
    Strova::Reference<Strova::RAZ::Button> saveButton;
    // The tab contents' keys, in tab order.
    Strova::Array<Strova::u32> keys;
    Strova::SignalListener<Strova::u32> chunkListener;
    // Set while the patch library waits for its first results.
    Strova::SignalListener<Strova::ArrayViewOfType<const wchar_t>> lirrowListener;
    bool waitingForLirrow = false;
    // While set, a rescan asked for when the presets database was busy waits on the clock.
    Strova::Reference<Strova::System::Common::Callback> rescanWaiting;
    static void OnRescanClock(void* panel);
};
} // namespace Tessaline
