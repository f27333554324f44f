#pragma once
// The root view of the product running as a player: the header bar over exactly one module
// editor (the root group's focused module, else its last), and opening a file replaces the
// whole project by the module made from it. Structure editing does nothing here. Main thread.
#include "app/views/root_view.h"
#include "strova/core/signal.h"

namespace Tessaline
{
class iGroup;

class PlayView : public RootView
{
public:
    static constexpr Strova::RAZ::Size kMinimumSize{640.0f, 512.0f};

    PlayView(Instance& instance, Engine::Root& root);
    ~PlayView() override;

    void OnUpdate() override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;
    bool OnOpen(WView path) override;

    void EnableEditMode(bool) override {}
    Editor& AquireEditor(Engine::Module& module, Strova::RAZ::Object& owner, ViewContext context,
                         Strova::u8 flags) override;
    Strova::Reference<Editor>* SearchEditor(Engine::Module&) override { return nullptr; }
    bool PurgeEditors() override { return false; }
    bool GetViewAxis() const override { return false; }

    // Shows the module's editor under the header, unless it is shown already; the window
    // fits itself to the view either way.
    void SetModule(Engine::Module& module);
    // Shows the header alone: the project holds no module.
    void ClearModule();
    // Gives the shown editor back the items it lent the player's header.
    void ReturnHeaderItems();

    Engine::Root& root;
    iGroup* rootGroup;
    Strova::SignalListener<Strova::u32> groupListener;
    Engine::Module* shown = nullptr;
    Strova::Reference<Header> playerHeader;
    Strova::Reference<Editor> editor;
    // What the shown editor's header lent the player's left and right areas.
    Strova::Array<Strova::Reference<Strova::RAZ::Object>> lent[2];
    // The last editor AquireEditor made: the caller does not hold it, so it is kept here
    // rather than lost.
    Strova::Reference<Editor> aquired;
};

// The player view of the instance's root, held by the caller.
RootView& CreatePlayerView(Instance& instance, Engine::Root& root);
} // namespace Tessaline
