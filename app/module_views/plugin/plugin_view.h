#pragma once
// The editor of a hosted plug-in module: in the structure view a tile (the words "Missing
// Plugin" or the file name when the plug-in did not load), elsewhere the panel; it dims while
// the module is bypassed, offers the plug-in's preset files, and keeps the plug-in's own window
// where the user left it (PluginEditorKeeper). Main thread.
#include "app/module_views/plugin/plugin_editor_keeper.h"
#include "app/module_views/plugin/plugin_control_panel.h"
#include "app/ui/modules/module_database.h"
#include "app/ui/shell/editor.h"

namespace Tessaline
{
namespace Engine
{
class Plugin;
class PluginProcessor;
} // namespace Engine

class PluginViewImpl : public Editor
{
public:
    // By view context: none, structure, rack.
    static constexpr Strova::Key kViewContexts[3] = {Strova::Key(""), Strova::Key("Structure"), Strova::Key("Rack")};
    static constexpr float kBypassedOpacity = 0.35f;
    static constexpr Strova::Key kBetaFeature{0x04BD82B1u};
    // The thumbnail frame's inner height never exceeds this.
    static constexpr float kMostImageHeight = 344.0f;

    // The information block of the panel: vendor, product, the thumbnail in a frame whose
    // click opens the plug-in's window, and the one-line summary.
    class InfoPanel : public Strova::RAZ::Object
    {
    public:
        InfoPanel();
        Strova::Reference<Strova::RAZ::Label> vendor, product;
        Strova::Reference<Strova::RAZ::Button> frame;
        Strova::Reference<Strova::RAZ::Label> footer;
    };

    // The folder-choice event the main view follows ("path": the folder).
    static constexpr Strova::Key kBrowseToEvent{Strova::u32(0xB7B2043Au)};
    // The plug-in's collected presets: name to LZO-packed module state, under the empty key.
    using CollectedPresets = Strova::ObjectOf<Strova::Sequence<WText, Strova::Array<Strova::u8>, Strova::CaseInsensitive>>;

    // The database lists the plug-in's versions and holds its properties.
    PluginViewImpl(Engine::Plugin& module, ModuleDatabase& database);
    ~PluginViewImpl() override;

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override {}
    void OnEncode() const override {}
    bool OnDecode(Strova::u32) override { return true; }
    void OnGetSupportedFileTypes(FileTypes& types) const override;

    // Opens (or re-attaches) the plug-in's window; the null window when it has none.
    Strova::System::Window& OpenEditor();
    // Forgets what the contents were built for, so the next update rebuilds them.
    void Refresh();
    // The "File" menu: the editor's own items, then the programs, the thumbnail commands and,
    // with the beta feature, the fast-recall option.
    void PopulatePluginMenu(Strova::RAZ::Menu& menu, bool shift);
    // The structure tile's "Edit" overlay, shown while the pointer is over the tile.
    static constexpr Strova::Key kEditOverlay{"Edit"};
    Strova::RAZ::Object& ShowEditOverlay();
    // Sets the processor's program to the entry at that place of the program names.
    void SelectProgram(Strova::u32 position);
    // The database identity of the current processor.
    PluginID GetPluginID() const;

    // -- the "File" menu's commands --
    // Marks the version the default of its record and puts a plug-in of it in the module's
    // place: one undo step. Nothing without a record.
    void SelectVersion(PluginID version);
    // Decodes the collected preset at that place of the set into the module.
    void SelectCollectedPreset(Strova::u32 position);
    // Asks for a folder and writes one preset file per program (or collected preset) into it;
    // the module ends as it was.
    void ImportPresets(bool collected);
    // The same into a chosen folder.
    void ImportPresetsInto(WView folder, bool collected);
    void CollectPresets();
    void ToggleFastRecall();
    // "Select Image": a PNG or BMP file becomes the plug-in's own thumbnail.
    void SelectThumbnail();
    void ExportInfo();
    CollectedPresets* FindCollectedPresets() const;
    // -- end --

    Engine::Plugin& plugin;
    Strova::Reference<ModuleDatabase> database;
    Strova::SignalListener<> databaseListener;
    PluginEditorKeeper keeper;
    const Engine::PluginProcessor* lastProcessor = nullptr;
    Strova::u32 lastIdentity = 0;
    Strova::u32 viewContext = 1;
    // What the last rebuild showed: the info panel (panel contexts) or the tile's image.
    Strova::Reference<InfoPanel> infoPanel;
    Strova::Reference<Strova::RAZ::Object> image;
    // The tabs under the information block, made on the first panel rebuild (restoring their
    // stored state) and kept across rebuilds; its parameter list.
    Strova::Reference<PluginControlPanel> controlPanel;
    PluginParameters* parameters = nullptr;

private:
    Strova::System::Window* ParentWindow() const;
    void BuildInfoPanel();
};

// The module's program names (made empty on first use).
PluginRecords::ProgramNames& AquireProgramNames(Engine::Module& module);

// The view of a plug-in module; another module gets the null object.
Strova::Object& CreatePluginView(Engine::Module& module);
// The editor must be a plug-in view.
Strova::System::Window& OpenPluginEditor(Editor& editor);
} // namespace Tessaline
