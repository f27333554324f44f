#pragma once
// What the structure and rack views share: one frame per shown module, rebuilding when the
// group changes (through a transition a derived view may animate), the keyboard commands, the
// track-tree navigation keys and the lasso. Main thread only.
#include "app/interface/structure.h"
#include "app/views/editor_frame.h"
#include "app/views/view.h"
#include "strova/core/signal.h"
#include "strova/glx/size.h"

#include <map>

namespace Tessaline
{
class ViewImpl : public View, public FrameHost
{
public:
    struct Configuration
    {
        // Low two bits index kFrameDataKeys.
        Strova::u8 frameDataIndex = 0;
        // True: the modules flow along y.
        bool axis = false;
        // Full editor frames and the lasso; else generic tiles and click selection.
        bool fullFrames = false;
        ViewContext context = kViewContextNone;
        const Strova::RAZ::Style* style = nullptr;
        const Strova::RAZ::Style* frameStyle = nullptr;
    };

    // The keys under which a frame's size is stored for its module.
    static constexpr Strova::Key kFrameDataKeys[4] = {Strova::Key("Strip"), Strova::Key("Rack"),
                                                      Strova::Key("StructureX"), Strova::Key("StructureY")};

    // The object standing for one module; it hosts the module's editor frame.
    class Frame : public Strova::RAZ::Object
    {
    public:
        Frame(ViewImpl& view, Engine::Module& module, Strova::RAZ::Orientation orientation);
        ~Frame() override;

        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        void SetMaxSize(const Strova::RAZ::Size& size);
        // The menu of a frame clicked while several modules are selected.
        static void PopulateSelectionMenu(Strova::RAZ::Menu& menu, iGroup& group);

        ViewImpl* view;
        Engine::Module* module;
        Strova::Reference<EditorFrame> editorFrame;
        bool selected = false;
        Strova::RAZ::Size maxSize;
    };

    using FrameFactory = Strova::Reference<EditorFrame> (*)(RootView&, iGroup&, Engine::Module&, ViewContext,
                                                             Strova::u8);
    using StartTransitionFn = void (*)(ViewImpl& view);
    // By the animation switch: the plain rebuild, the animated one.
    static const StartTransitionFn kStartTransitionFns[2];

    ViewImpl(RootView& root, const Configuration& configuration, iGroup& group);
    ~ViewImpl() override;

    void EnableInput(bool enable) override { inputEnabled = enable; }
    void Reaccomodate() override {}

    // Made only inside OnPopulate.
    virtual Frame& OnCreateFrame(Engine::Module& module) = 0;
    // True when the view took the rebuild over with an animation.
    virtual bool OnStartTransition() { return false; }
    // Lays the group out again, taking frames back from `frames`; returns the content.
    virtual Strova::RAZ::Object& OnPopulate() = 0;
    virtual void OnFocus(const Frame& frame, bool focused) = 0;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    void OnNotify(Strova::Flags<Strova::u32> flags);
    template <bool kAnimated> static void StartTransition(ViewImpl& view);
    bool ProcessMouseMessages(Strova::RAZ::Object& target, Strova::RAZ::Object& source, Strova::RAZ::Msg& message);
    // The frame of the module, or null.
    Frame* FindFrame(const Engine::Module* module) const;
    // Whether pending flags bring the focus to another frame than the one last revealed.
    bool FocusMoved(Strova::u8 flags) const;
    // Parks every frame, populates with animations off and drops the frames nobody took.
    void Rebuild();
    // Gives the focused module's frame the keyboard focus when it lies in the content.
    void RestoreKeyboardFocus();

    // Shortcuts are matched on code | Shift << 13 | command << 14 | Option << 15.
    static Strova::u32 PackKey(Strova::u32 code, Strova::u8 modifiers);

    iGroup* group;
    Strova::Reference<iGroup, false> groupReference;
    Configuration configuration;
    RootView* rootView;
    Strova::SignalListener<Strova::u32> listener;
    bool inputEnabled = false;
    FrameFactory createFrame;
    // 1 and 4 ask for a selection and focus update, 2 for a rebuild.
    Strova::u8 pending = 2;
    std::map<const Engine::Module*, Frame*> frames;
    Strova::RAZ::Object* content = nullptr;
    Strova::Reference<Strova::RAZ::Object> parking;
    Frame* focusedFrame = nullptr;
    // Set while a rebuild asked for together with a focus change runs.
    bool revealFocus = false;

private:
    bool OnKey(Strova::System::KeyCode code, Strova::u8 modifiers);
    bool Navigate(Strova::System::KeyCode code, Strova::u8 modifiers);
    void FocusTrack(iTrack& track);
    bool KeyboardFocusInside(const Strova::RAZ::Object& object) const;
};
} // namespace Tessaline
