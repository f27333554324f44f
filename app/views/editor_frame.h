#pragma once
// The object that shows one module of a group in the structure and rack views: the module's
// editor from the root view's cache, scaled down along a ladder to fit the space the view
// grants, or a small tile with the module's name. It also replaces the module by a dropped
// one, opens it for editing, makes the drag cursor, plays the intro of a module just added
// and shows the module's processing delay. Main thread.
#include "app/views/root_view.h"
#include "strova/core/reference.h"
#include "strova/file/property_set.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class iGroup;

// What a frame asks of the view that lays it out, the nearest such ancestor: lay the frames
// out again after a frame's scale changed. The structure and rack views implement it.
class FrameHost
{
public:
    virtual void Reaccomodate() = 0;

protected:
    ~FrameHost() = default;
};

class EditorFrame : public Strova::RAZ::Object
{
public:
    // A frame for the module: a thumbnail for an event player or in the structure view, else
    // an auto-fitted editor; each shows the processing delay when the root view's "PDC" is on.
    static Strova::Reference<EditorFrame> Create(RootView& root, iGroup& group, Engine::Module& module,
                                                 ViewContext context, Strova::u8 flags);
    // A tile with the module's name, for views without editors.
    static Strova::Reference<EditorFrame> CreateGeneric(RootView& root, iGroup& group, Engine::Module& module,
                                                        ViewContext context, Strova::u8 flags);

    // Bit 0 set: the frames run along a horizontal strip. Passed on whole to the editor.
    virtual void SetViewFlags(Strova::u8 flags) = 0;
    // The largest size the view can give the frame.
    virtual void SetMaxSize(const Strova::RAZ::Size& size) = 0;
    // A double click.
    virtual void BeginEdit() = 0;
    // The picture the pointer carries while the frame is dragged; new.
    virtual Strova::Reference<Strova::RAZ::Object> CreateDragCursor() = 0;
};

// The part every frame shares: the group, the module and what kind of module it is.
class EditorFrameImpl : public EditorFrame
{
public:
    // The kind byte: a group, a hosted plug-in, anything else.
    enum Kind : Strova::u8
    {
        kOrdinary = 0,
        kPlugin = 1,
        kGroup = 2,
    };

    EditorFrameImpl(iGroup& group, Engine::Module& module);
    ~EditorFrameImpl() override;

    // Replaces the module by a module dropped on the frame.
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    Strova::Reference<Strova::RAZ::Object> CreateDragCursor() override;

    Strova::Reference<iGroup> group;
    Strova::Reference<Engine::Module> module;
    Kind kind;
};

class AutoFitEditor : public EditorFrameImpl
{
public:
    // The magnifications an editor may take, ascending: along a strip, and in a rack.
    static constexpr float kStripSizes[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    static constexpr float kRackSizes[3] = {0.125f, 0.25f, 0.75f};
    // The content holder's magnification.
    static constexpr Strova::Key kMax{"max"};
    // The intro's opacity, magnification and play list.
    static constexpr Strova::Key kIntro{"EditorFrame/Intro"};

    AutoFitEditor(RootView& root, iGroup& group, Engine::Module& module, ViewContext context, Strova::u8 flags);
    ~AutoFitEditor() override;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnUpdate() override;
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver kind, Strova::u8 flags) override;
    void SetViewFlags(Strova::u8 flags) override;
    void SetMaxSize(const Strova::RAZ::Size& size) override;
    void BeginEdit() override;
    Strova::Reference<Strova::RAZ::Object> CreateDragCursor() override;

    // Takes the scale at once, without animation (thumbnails).
    void SetFixedScale(float scale);

    RootView& root;
    ViewContext context;
    Strova::u8 viewFlags;
    Strova::Reference<Editor> editor;
    Strova::RAZ::Object holder;
    const float* ladder;
    Strova::u32 steps;
    float scale = 1.0f;
    // The frame's natural size, recorded before the intro.
    Strova::RAZ::Size introSize;

private:
    void ChooseLadder();
    // Tells the editor whether it is shown too small to take input.
    void MarkReduced();
};

// With true the frame shows the module's processing delay, updated on every change of the
// module's properties.
template <bool kDelay> class AutoFitEditorWithPDC : public AutoFitEditor
{
public:
    AutoFitEditorWithPDC(RootView& root, iGroup& group, Engine::Module& module, ViewContext context, Strova::u8 flags);
};

template <> class AutoFitEditorWithPDC<true> : public AutoFitEditor
{
public:
    // The delay label's object id.
    static constexpr Strova::Key kDelayID{"PDC"};

    AutoFitEditorWithPDC(RootView& root, iGroup& group, Engine::Module& module, ViewContext context, Strova::u8 flags);
    void OnUpdate() override;

    Strova::File::PropertySet::Listener listener;
};

// A frame of one fixed scale.
template <bool kDelay> class Thumbnail : public AutoFitEditorWithPDC<kDelay>
{
public:
    using AutoFitEditorWithPDC<kDelay>::AutoFitEditorWithPDC;
    void SetMaxSize(const Strova::RAZ::Size&) override {}
};

// The module's name, colour and bypass, without an editor.
class GenericThumbnail : public EditorFrameImpl
{
public:
    GenericThumbnail(iGroup& group, Engine::Module& module);

    void OnUpdate() override;
    void SetViewFlags(Strova::u8) override {}
    void SetMaxSize(const Strova::RAZ::Size&) override {}
    // Renames the module in place.
    void BeginEdit() override;
    Strova::Reference<Strova::RAZ::Object> CreateDragCursor() override;

    Strova::File::PropertySet::Listener listener;
};

// The step of the ladder an editor takes at the ratio of granted to natural size: the
// largest step not above it, the smallest when it is below them all, 1 from 1 on.
float ChooseScale(const float* ladder, Strova::u32 steps, float ratio);
} // namespace Tessaline
