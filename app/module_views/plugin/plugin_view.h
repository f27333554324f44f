#pragma once
// The editor of a hosted plug-in module: in the structure view a tile (the words "Missing
// Plugin" or the file name when the plug-in did not load), elsewhere the panel; it dims while
// the module is bypassed, offers the plug-in's preset files, and keeps the plug-in's own window
// where the user left it (PluginEditorKeeper). Main thread.
#include "app/module_views/plugin/plugin_editor_keeper.h"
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

    explicit PluginViewImpl(Engine::Plugin& module);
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
    // Sets the processor's program to the entry at that place of the program names.
    void SelectProgram(Strova::u32 position);

    Engine::Plugin& plugin;
    PluginEditorKeeper keeper;
    const Engine::PluginProcessor* lastProcessor = nullptr;
    Strova::u32 lastIdentity = 0;
    Strova::u32 viewContext = 1;

private:
    Strova::System::Window* ParentWindow() const;
};

// The view of a plug-in module; another module gets the null object.
Strova::Object& CreatePluginView(Engine::Module& module);
// The editor must be a plug-in view.
Strova::System::Window& OpenPluginEditor(Editor& editor);
} // namespace Tessaline
