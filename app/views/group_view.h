#pragma once
// The editor of a group module. With the group's script component ("main") it shows the view
// the script builds; without, a row of macro controls over a picture of the group's structure,
// which a double click enters. Its file menu turns it into a scripted group behind a beta
// feature. The factory that makes it belongs to the module views. Main thread.
#include "app/ui/shell/editor.h"
#include "app/views/panels/multi_component_view.h"
#include "strova/core/array.h"

namespace Tessaline
{
class RootView;

class GroupView : public Editor
{
public:
    // The beta feature behind the "Strova VM" sub-menu, listed as "StrovaVMProjects".
    static constexpr Strova::Key kScriptFeature{Strova::u32(79528625u)};
    static constexpr Strova::Key kScriptInstance{"main"};

    // As the factory sets it up: the editor base with flags 0, the members, the picture's
    // style and the axes, marked for update.
    GroupView(RootView& rootView, Engine::Module& group);
    ~GroupView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnReset() override {}
    void OnEncode() const override {}
    bool OnDecode(Strova::u32) override { return false; }

    // The file menu's "Strova VM" items.
    void New();
    void Open();
    void Clear();

    RootView* rootView;
    Strova::RAZ::Object controls;
    Strova::RAZ::Object picture;
    ComponentViewHandler handler;
    Strova::Reference<Strova::RAZ::Object> structure;
    Strova::Reference<Strova::RAZ::Object> snapshot;

private:
    void ScriptProgram(Strova::ArrayViewOfType<const wchar_t> path);
};

// Copies the source folder's tree into the destination (created when missing): sub-folders
// first, then files, each in listing order; files of the same name are replaced and a copy
// that fails does not stop the others. Either folder may be given without its trailing "/".
void CopyDirectory(Strova::ArrayViewOfType<const wchar_t> source, Strova::ArrayViewOfType<const wchar_t> destination);
} // namespace Tessaline
