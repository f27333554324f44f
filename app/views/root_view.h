#pragma once
// The product's editor of a whole patch: the editor of the root module that the main window
// puts in its content. It is also the one place where module editors are made and kept for
// the patch, so every frame that shows a module asks it for the module's editor. Main thread.
#include "app/services.h"
#include "app/ui/shell/editor.h"
#include "engine/processing_load.h"
#include "strova/core/reference.h"

namespace Zove
{
class Network;
}

namespace Tessaline
{
class HintFile;
class Instance;
class ModuleDatabase;
class VeskStyles;
class iStructure;
namespace Engine
{
class Module;
class Root;
} // namespace Engine

// Where an editor is shown, beside the edit panel's kViewContextNone (0).
inline constexpr ViewContext kViewContextEditPanel = kViewContextNone;
inline constexpr ViewContext kViewContextStructure = static_cast<ViewContext>(1);
inline constexpr ViewContext kViewContextRack = static_cast<ViewContext>(2);

class RootView : public Editor
{
public:
    // The root view and the player view share this construction.
    RootView(Instance& instance, Engine::Root& root);
    ~RootView() override;

    // A new root view for the instance's root module, held by the caller.
    static RootView& Create(Instance& instance, Engine::Root& root);

    // Edit mode shows the focused module full size over the main view.
    virtual void EnableEditMode(bool on) = 0;
    // The module's cached editor, made on the first request. The context and flags of a later
    // request reach the editor only when they differ from those it was last given.
    virtual Editor& AquireEditor(Engine::Module& module, Strova::RAZ::Object& owner, ViewContext context,
                                 Strova::u8 flags) = 0;
    // The cache's reference to the module's editor, or null.
    virtual Strova::Reference<Editor>* SearchEditor(Engine::Module& module) = 0;
    // Drops the editors only the cache holds; whether anything was dropped.
    virtual bool PurgeEditors() = 0;
    // Whether the main view is laid out along y.
    virtual bool GetViewAxis() const = 0;

    // Whether frames show a module's processing delay ("PDC", read once).
    bool delayDisplay;
    Strova::Reference<HintFile> hintFile;
    Zove::Network* network;
    iStructure* structure;
    // Kept by the network.
    EditorFactoryTable* editorFactories;

private:
    Strova::Reference<ModuleDatabase> m_database;
    Strova::Reference<HintFile> m_hints;
    Strova::Reference<VeskStyles> m_styles;
};

// The module's editor from the table, or the generic view when its class has no entry.
Editor& CreateView(const EditorFactoryTable& table, Engine::Module& module);

// The network's processing-load record (the host entry writes it each block).
using Engine::AquireProcessingLoad;
using Engine::ProcessingLoad;
} // namespace Tessaline
