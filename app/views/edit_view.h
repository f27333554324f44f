#pragma once
// The edit panel: the focused module of the focused group at full size, over the structure and
// rack views, while the root view is in edit mode. It follows the group's focus and makes its
// own editor for the module from the factory table, apart from the root view's cache. Main
// thread only.
#include "app/streamable.h"
#include "app/ui/shell/editor.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/viewport.h"

namespace Tessaline
{
class iGroup;
class RootViewImpl;
namespace Engine
{
class Module;
}

class EditView : public Strova::RAZ::Object, public Streamable
{
public:
    // What the root view sends a panel just before its exit animation.
    static constexpr Strova::Key kDiscardMessage{Strova::u32(0x5C6CEA97u)};
    // How long a module shows as a still image before its live editor replaces it.
    static constexpr float kSnapshotSeconds = 0.25f;

    class EditorFrame : public Strova::RAZ::Object
    {
    public:
        explicit EditorFrame(EditView& panel);
        ~EditorFrame() override;

        // Takes the editor out, leaving the module's stored properties as they were when the
        // root view still shows it elsewhere.
        void ClearContent();
        void OnClock(float dt) override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

        EditView& panel;
        Engine::Module* module = nullptr;
        Strova::Reference<Editor, false> editor;
        bool stretch = false;
        Strova::RAZ::Object sideBar;
        Strova::RAZ::Popup popup;
        Strova::RAZ::Object holder;
        float countdown = 0.0f;
    };

    explicit EditView(RootViewImpl& root);
    ~EditView() override;

    // Showing the module already shown only gives its editor the keyboard focus, and not while
    // the focus is in another window.
    void SetContent(Engine::Module& module);
    // On every change of the group: follows its focus, or ends edit mode without one.
    void OnFocus(Strova::u32);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // Backspace or Delete (no modifier) with the pointer over the live editor: given to the
    // objects under the pointer, from there up to the editor, and taken (true) whether one of
    // them took it or not, so it never reaches the patch view under the panel.
    bool TakeDeleteKey(Strova::RAZ::Msg& message);

    // No state of its own.
    bool OnDecode(Strova::u16, Strova::Data::Decoder&) override { return true; }
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }

    RootViewImpl& root;
    Strova::Reference<iGroup> group;
    Strova::SignalListener<Strova::u32> listener;
    Strova::RAZ::Button closeButton;
    // Before the viewport, which holds it.
    Strova::RAZ::Object content;
    Strova::RAZ::ViewPort viewport{false, false, true};
    EditorFrame frame;
};

// Whether the object is the ancestor or lies inside it.
bool IsWithin(const Strova::RAZ::Object& object, const Strova::RAZ::Object& ancestor);
} // namespace Tessaline
