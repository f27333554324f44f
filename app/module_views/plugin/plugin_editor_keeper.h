#pragma once
// The plug-in window of one plug-in view: opened at the place it was last left, remembered
// per view context (structure, rack) in the module's property set so it re-opens by itself
// where the user left it open, and following the window's moves and its close box. The view
// owns one and forwards its attach, detach, context and update passes. Main thread.
#include "app/module_views/plugin/plugin_records.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"

#include <optional>

namespace Strova::System
{
class Window;
}

namespace Tessaline
{
namespace Engine
{
class Plugin;
}

class PluginEditorKeeper
{
public:
    explicit PluginEditorKeeper(Engine::Plugin& module);
    // Closes the plug-in window.
    ~PluginEditorKeeper();
    PluginEditorKeeper(const PluginEditorKeeper&) = delete;
    PluginEditorKeeper& operator=(const PluginEditorKeeper&) = delete;

    void SetContext(Strova::Key context) { m_context = context; }
    Strova::Key GetContext() const { return m_context; }

    // Opens (or brings back) the plug-in window at the kept place, attached to the parent when
    // there is one, and lists the context last; the null window when the plug-in gives none
    // or nothing is loaded (a missing plug-in), and then nothing is listed.
    Strova::System::Window& Open(Strova::System::Window* parent);
    // The view was shown: the stored placement is read, and the window opens when it was left
    // open in this context, else closes.
    void Attach(Strova::System::Window* parent);
    // The view goes: the placement is stored and the window closes.
    void Detach();
    // Each update: a window whose plug-in side went away gets a fresh editor.
    void Refresh(Strova::System::Window* parent);

    bool IsOpen() const;
    // Lets the window go without forgetting the contexts it was open in.
    void Close();
    const PluginRecords::EditorPlacement& GetPlacement() const { return m_placement; }
    // Writes the placement record into the module's property set.
    void Store() const;

private:
    void OnNotification(Strova::u32 code);

    Engine::Plugin& m_module;
    Strova::Key m_context{PluginRecords::kStructureContext};
    PluginRecords::EditorPlacement m_placement;
    Strova::Reference<Strova::System::Window> m_window;
    std::optional<Strova::SignalListener<Strova::u32>> m_listener;
};
} // namespace Tessaline
