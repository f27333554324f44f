/*
 * Builds the frames that show a module inside a view, most of them a live editor scaled to the
 * room there is. EditorFrame::Create picks the class from the module's type, the view context and
 * the delay setting. An auto-fitted frame borrows its editor from the root view, puts it in a
 * holder and magnifies the holder; the reduced mark, the pointer test and BeginEdit all turn at a
 * scale of 0.75. A new module in the rack also fades and grows in, prepared by OnUpdate and played
 * from OnClock. Drops are handled in the shared base, which asks the drag cache for the module
 * that would replace this one.
 */
#include "app/views/editor_frame.h"

#include "app/folders.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/drag_manager.h"
#include "app/views/colour.h"
#include "app/views/drag_cache.h"
#include "app/views/registrations.h"
#include "app/views/vesk_styles.h"
#include "app/views/view_functions.h"
#include "engine/groups/group.h"
#include "engine/interfaces.h"
#include "engine/module.h"
#include "engine/players/event_player.h"
#include "engine/plugins/plugin.h"
#include "quib/interface_slot.h"
#include "strova/core/convert.h"
#include "strova/glx/animation.h"
#include "strova/glx/form.h"
#include "strova/glx/scenes.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;

namespace
{
constexpr Key kIntro = AutoFitEditor::kIntro;
constexpr Key kFlat{"Flat"};
constexpr Key kDrag{"drag"};
constexpr Key kDisabled{"disabled"};
constexpr u8 kMouseCursorPointer = 8;

template <class T> T* FindAncestor(RAZ::Object& object)
{
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    // Starts at the parent, so the object itself is never the answer, even when it is a T.
    for (RAZ::Object* o = &object.GetParent(); o && o != none; o = &o->GetParent())
        if (auto* found = dynamic_cast<T*>(o)) return found;
    return nullptr;
}

// The kind is fixed when the frame is made and decides what BeginEdit opens. The group test comes
// first, so it wins for a module that would pass both.
EditorFrameImpl::Kind KindOf(Engine::Module& module)
{
    if (dynamic_cast<Engine::Group*>(&module)) return EditorFrameImpl::kGroup;
    if (dynamic_cast<Engine::Plugin*>(&module)) return EditorFrameImpl::kPlugin;
    return EditorFrameImpl::kOrdinary;
}

// The style's child, or the null style.
const RAZ::Style& ChildStyle(const RAZ::Style& style, Key name)
{
    return *style.QueryChildByID(name, Strova::Detail::NullInstance<RAZ::Style>::instance);
}

template <class T> Reference<EditorFrame> Make(RootView& root, iGroup& group, Engine::Module& module, ViewContext context,
                                               u8 flags)
{
    return Reference<EditorFrame>(new (*Strova::Detail::kStandardAllocator) T(root, group, module, context, flags));
}

template <bool kDelay>
Reference<EditorFrame> MakeThumbnail(RootView& root, iGroup& group, Engine::Module& module, ViewContext context, u8 flags)
{
    auto* frame = new (*Strova::Detail::kStandardAllocator) Thumbnail<kDelay>(root, group, module, context, flags);
    Reference<EditorFrame> held(frame);
    if (context == kViewContextStructure)
    {
        frame->SetFixedScale(0.25f);
    }
    else
    {
        frame->SetState(kFlat, 0);
        // One step below the top of the ladder: index 2 of the four strip sizes or index 1 of the
        // three rack sizes. A ladder therefore needs at least two steps.
        frame->SetFixedScale(frame->ladder[frame->steps - 2]);
    }
    return held;
}
} // namespace

// Expects the ladder in rising order and at least one step. With steps 0.25, 0.5 and 0.75, a ratio
// of 0.6 gives 0.5 and a ratio of 1 or more gives 1, which need not be on the ladder. A ratio of
// 0.1 gives 0.25, so the smallest step may still be larger than the room.
float ChooseScale(const float* ladder, u32 steps, float ratio)
{
    if (ratio >= 1.0f) return 1.0f;
    for (u32 i = steps; i-- > 0;)
        if (ladder[i] <= ratio) return ladder[i];
    return ladder[0];
}

// -- factories --

Reference<EditorFrame> EditorFrame::Create(RootView& root, iGroup& group, Engine::Module& module, ViewContext context,
                                           u8 flags)
{
    // Event players and the structure view's nodes keep one small scale.
    if (dynamic_cast<Engine::EventPlayer*>(&module) || context == kViewContextStructure)
        return root.delayDisplay ? MakeThumbnail<true>(root, group, module, context, flags)
                                 : MakeThumbnail<false>(root, group, module, context, flags);
    // The delay setting is read only when the frame is made; a frame that exists keeps its class
    // when the setting changes.
    return root.delayDisplay ? Make<AutoFitEditorWithPDC<true>>(root, group, module, context, flags)
                             : Make<AutoFitEditor>(root, group, module, context, flags);
}

Reference<EditorFrame> EditorFrame::CreateGeneric(RootView&, iGroup& group, Engine::Module& module, ViewContext, u8)
{
    return Reference<EditorFrame>(new (*Strova::Detail::kStandardAllocator) GenericThumbnail(group, module));
}

// -- the shared part --

EditorFrameImpl::EditorFrameImpl(iGroup& group_, Engine::Module& module_)
    : group(&group_), module(&module_), kind(KindOf(module_))
{
    m_class = &EditorFrameClass();
    SetMouseCursor(kMouseCursorPointer);
    EnableOnAttachDetachWindow(true);
    Update();
}

EditorFrameImpl::~EditorFrameImpl() = default;

bool EditorFrameImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const bool over = message.key == RAZ::Keys::kDragOver;
    if (!over && message.key != RAZ::Keys::kDragDrop) return EditorFrame::OnMessage(source, message);
    // Looked up through the window's content first, then through the module's own network, which
    // also serves a frame in no window.
    Engine::Module* dragged = HasWindow() ? GetDragModule(GetWindow()) : nullptr;
    if (!dragged) dragged = GetDragModule(module->GetTopNetwork());
    if (over)
    {
        Reference<DragManager> manager(&DragManager::Aquire());
        // An earlier refusal over this frame may have switched the highlight off, so it is
        // restored before each new decision.
        manager->RestoreDragOverVisualisation(*this);
        if (!dragged) return false;
        if (CanReplace(*module, *dragged, true)) return true;
        // Refused without a highlight; over its own frame the module is taken silently.
        manager->DisableDragOverVisualisation(*this);
        return CanReplace(*module, *dragged, false);
    }
    // The strict test is made again, so a module dropped on its own frame, which the drag over it
    // accepted, changes nothing. The drop counts as taken either way.
    if (dragged && CanReplace(*module, *dragged, true)) Replace(*group, *module, *dragged);
    return true;
}

Reference<RAZ::Object> EditorFrameImpl::CreateDragCursor() { return Reference<RAZ::Object>(&RAZ::Detail::CreateSnapshot(*this, false)); }

// -- auto-fitted editors --

AutoFitEditor::AutoFitEditor(RootView& root_, iGroup& group, Engine::Module& module, ViewContext context_, u8 flags)
    : EditorFrameImpl(group, module), root(root_), context(context_), viewFlags(flags)
{
    // The editor comes from the root view's cache and may still sit in another frame; setting its
    // parent below moves it here.
    editor = &root.AquireEditor(module, *this, context, flags);
    ChooseLadder();
    SetStyle(*veskstyles->thumbnail);
    SetFlow(1);
    editor->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    editor->SetParent(holder);
    // Marked after the move: leaving a place that showed it reduced writes nothing.
    MarkReduced();
    holder.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    holder.SetParent(*this);
}

AutoFitEditor::~AutoFitEditor()
{
    // The editor stays in the root view's cache; another frame may take it.
    if (&editor->GetParent() == &holder) editor->Detach();
}

void AutoFitEditor::ChooseLadder()
{
    // Bit 0 of the view flags selects the strip sizes. The step count has to match the chosen
    // array, since ChooseScale and MakeThumbnail index by it.
    if (viewFlags & 1)
    {
        ladder = kStripSizes;
        steps = 4;
    }
    else
    {
        ladder = kRackSizes;
        steps = 3;
    }
}

// Below 0.75 the editor takes no pointer (OnMouseOver): its view state holds nothing its user
// chose, and the module keeps the state of the editor that does (the edit panel's).
void AutoFitEditor::MarkReduced() { editor->reduced = scale < 0.75f; }

// Sets the scale at once, without a zoom, and leaves the flat state to the caller.
void AutoFitEditor::SetFixedScale(float fixed)
{
    scale = fixed;
    MarkReduced();
    RAZ::SetMagnification(holder, kMax, fixed);
}

void AutoFitEditor::OnAttachWindow() { Update(); }

void AutoFitEditor::SetMaxSize(const RAZ::Size& size)
{
    RAZ::Detail::UpdateNow(*editor);
    const RAZ::Size natural = editor->layoutData.measured;
    // Starting at 1 keeps an editor from being enlarged, and a natural extent of 0 is skipped to
    // avoid dividing by it. An editor of 400 by 300 in a room of 300 by 150 gets min(0.75, 0.5) =
    // 0.5.
    float ratio = 1.0f;
    if (natural.width > 0.0f) ratio = std::min(ratio, size.width / natural.width);
    if (natural.height > 0.0f) ratio = std::min(ratio, size.height / natural.height);
    const float chosen = ChooseScale(ladder, steps, ratio);
    // Both values come from the same steps, so an exact comparison works. Returning here keeps a
    // resize that changes no step from starting a new zoom.
    if (chosen == scale) return;
    scale = chosen;
    MarkReduced();
    if (chosen >= 0.75f)
        ClearState(kFlat);
    else
        SetState(kFlat, 0);

    RAZ::PlayList& list = *new (*Strova::Detail::kStandardAllocator) RAZ::PlayList();
    // Starts from the magnification in force, not from the former scale, so a change in the middle
    // of a zoom goes on from where it stands.
    list.AddScene(RAZ::CreateZoom(holder, kMax, RAZ::GetMagnification(holder, kMax), chosen, 0.5f, RAZ::kEaseOut));
    // Runs after the zoom, when the frame has its final size. The host is looked up at that time,
    // as the frame may have moved meanwhile.
    list.AddScene(RAZ::CreateCallback([this]() {
        if (FrameHost* host = FindAncestor<FrameHost>(*this)) host->Reaccomodate();
    }));
    RAZ::Play(holder, kMax, list);
}

void AutoFitEditor::SetViewFlags(u8 flags)
{
    if (flags == viewFlags) return;
    viewFlags = flags;
    // Only the ladder changes here; the scale stays until SetMaxSize next picks a step from it.
    ChooseLadder();
    editor = &root.AquireEditor(*module, *this, context, flags);
    // The new flags may bring a different editor, which does not yet carry this frame's mark.
    MarkReduced();
}

void AutoFitEditor::OnUpdate()
{
    // The marker goes to the first frame that updates, whatever its view.
    if (!CheckIsNew(*module) || context != kViewContextRack || !RAZ::FindContainingViewPort(*this)) return;
    // The measured size: the first update comes before the parent has placed the frame.
    RAZ::Detail::UpdateNow(*this);
    // Has to be read before the magnification below shrinks the holder to 0.15; OnClock uses it as
    // the extent at full size.
    introSize = layoutData.measured;
    RAZ::SetOpacity(*this, kIntro, 0.0f);
    RAZ::SetMagnification(holder, kIntro, 0.15f);
    // The intro itself waits for a clock tick, because scrolling to the frame needs the place its
    // parent gives it.
    EnableOnClock(true);
}

void AutoFitEditor::OnClock(float)
{
    EnableOnClock(false);
    RAZ::ViewPort* viewport = RAZ::FindContainingViewPort(*this);
    if (!viewport) return;
    // Only the focused module plays the intro. For any other, the opacity of 0 and the
    // magnification of 0.15 set by OnUpdate are removed, so that it shows at once.
    if (group->GetFocus() != module.Get())
    {
        RAZ::ClearOpacity(*this, kIntro);
        RAZ::ClearMagnification(holder, kIntro);
        return;
    }
    // Brought into view, then faded and grown in. The frame starts small, so the content is
    // held at the extent it has with the frame at full size until the growth ends: otherwise
    // there is nothing past the old end to scroll to.
    const RAZ::Size extent = introSize;
    RAZ::Object& content = viewport->GetContent();
    // True when the content runs along y: the code below then uses y and height, otherwise x and
    // width.
    const bool axis = (content.layoutData.layoutFlags & 1) != 0;
    // The frame gets its full extent just long enough to measure the content and read the frame's
    // position in it; the bound is cleared again before the scroll.
    RAZ::SetBounds(*this, kIntro, extent, RAZ::kLarge);
    RAZ::Detail::UpdateNow(content);
    const RAZ::Size present = content.layoutData.measured;
    // Only the scrolling axis is held; the 0 leaves the other one free.
    RAZ::SetBounds(content, kIntro, axis ? RAZ::Size(0.0f, present.height) : RAZ::Size(present.width, 0.0f),
                   RAZ::kLarge);
    const RAZ::Point at = RAZ::Detail::PositionIn(*this, content);
    RAZ::ClearBounds(*this, kIntro);
    // For a frame 300 high at y 900 in vertical content, the viewport is asked to reveal 900 with
    // a length of 300, although the frame is still drawn small.
    RAZ::Reveal(*viewport, axis, axis ? at.y : at.x, axis ? extent.height : extent.width, 48.0f);
    // The fade and the zoom form one entry of the play list, so the callback after it waits for
    // the longer of the two.
    RAZ::Multi& both = *new (*Strova::Detail::kStandardAllocator) RAZ::Multi();
    both.AddScene(RAZ::CreateFade(*this, kIntro, 0.0f, 1.0f, 1.0f, RAZ::kEaseOut));
    both.AddScene(RAZ::CreateZoom(holder, kIntro, 0.15f, 1.0f, 0.5f, RAZ::kEaseOut));
    RAZ::PlayList& list = *new (*Strova::Detail::kStandardAllocator) RAZ::PlayList();
    list.AddScene(both);
    // The list plays on the holder and does not keep the content alive, so the callback has to
    // check that the content still exists.
    Strova::Detail::WeakReference<RAZ::Object> held(content);
    list.AddScene(RAZ::CreateCallback(
        [held]()
        {
            if (held.IsAlive()) RAZ::ClearBounds(*held, kIntro);
        }));
    RAZ::Play(holder, kIntro, list);
}

RAZ::Core::Return AutoFitEditor::OnMouseOver(RAZ::Core::MouseOver over, u8)
{
    // Tested before the scale, because the structure view's scale of 0.25 would otherwise shut the
    // pointer out of the focused plug-in.
    if (context == kViewContextStructure && kind == kPlugin && group->GetFocus() == module.Get()) return 1;
    // A reduced editor's controls take no pointer; drops still reach them.
    return scale < 0.75f && over != 3 ? 2 : 1;
}

void AutoFitEditor::BeginEdit()
{
    switch (kind)
    {
    case kGroup:
        group->GetStructure().SetFocus(static_cast<Engine::Group&>(*module));
        break;
    case kPlugin:
        // The opener is a hook that may be unset; then nothing opens.
        if (g_openpluginwindow && !editor.IsNull()) g_openpluginwindow(*editor);
        break;
    default:
        // At 0.75 or above the editor takes the pointer in place, so only a reduced one calls for
        // the edit panel.
        if (scale < 0.75f)
            if (RootView* view = FindAncestor<RootView>(*this)) view->EnableEditMode(true);
        break;
    }
}

Reference<RAZ::Object> AutoFitEditor::CreateDragCursor()
{
    Reference<RAZ::Object> cursor(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    RAZ::Object& picture = RAZ::Detail::CreateSnapshot(*editor, true);
    // The picture is shown at a quarter of the editor's size, whatever scale the frame has.
    RAZ::SetMagnification(picture, Key(""), 0.25f);
    picture.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    picture.SetParent(*cursor);
    cursor->SetStyle(*veskstyles->mixer);
    // The cursor has no parent to lay it out, so it is measured and sized here.
    RAZ::Detail::UpdateNow(*cursor);
    cursor->SetSize(cursor->layoutData.measured);
    return cursor;
}

// -- the delay label --

AutoFitEditorWithPDC<true>::AutoFitEditorWithPDC(RootView& root, iGroup& group, Engine::Module& module,
                                                 ViewContext context, u8 flags)
    : AutoFitEditor(root, group, module, context, flags),
      // Out of the window behind the player view, its module still tells of every edit.
      listener(module.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); })
{
}

// Serves the form without a label; the form for true is a specialisation with its own constructor
// and a listener.
template <bool kDelay>
AutoFitEditorWithPDC<kDelay>::AutoFitEditorWithPDC(RootView& root, iGroup& group, Engine::Module& module,
                                                   ViewContext context, u8 flags)
    : AutoFitEditor(root, group, module, context, flags)
{
}
// The constructor is defined in this source file, so the form used elsewhere has to be
// instantiated here to link.
template class AutoFitEditorWithPDC<false>;

void AutoFitEditorWithPDC<true>::OnUpdate()
{
    AutoFitEditor::OnUpdate();
    // The old label goes before the delay is tested, so updates do not pile up labels and a delay
    // that falls to 0 leaves none. The loop ends at once, as a detached child no longer leads to
    // the next sibling.
    for (RAZ::Core::Object* child = GetFirstChild(); child; child = child->GetNextSibling())
        if (static_cast<RAZ::Object*>(child)->id == kDelayID.value)
        {
            child->Detach();
            break;
        }
    // The low word is the module's own delay, the high word the delay up to its outputs.
    const u32 delay = static_cast<u32>(module->GetProcessingDelay());
    // A value of 0x0000010000000040 is cut to 0x40, which gives the label 64. With a low word of 0
    // there is no label, even if the high word is set.
    if (delay == 0) return;
    Reference<RAZ::Label> label(new (*Strova::Detail::kStandardAllocator)
                                    RAZ::Label(Strova::ToWString(static_cast<double>(delay), 0), 0));
    label->SetStyle(*veskstyles->thumbnailInfo);
    label->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    label->SetID(kDelayID);
    label->SetParent(*this);
}

// -- the generic tile --

GenericThumbnail::GenericThumbnail(iGroup& group, Engine::Module& module)
    : EditorFrameImpl(group, module), listener(module.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); })
{
    EnableAutoFit(true, true, true);
    RAZ::SetTextClip(*this, 1);
}

void GenericThumbnail::OnUpdate()
{
    RAZ::SetText(*this, Tessaline::GetLabel(static_cast<Zove::Module&>(*module), Strova::ArrayViewOfType<const wchar_t>(L"")));
    SetColour(*this, GetColour(*module));
    const auto* bypass = Quib::FindInterface<Engine::iBypass>(*module);
    // A module without the bypass interface counts as enabled, so the state is cleared for it.
    if (bypass && !bypass->Enabled())
        SetState(kDisabled, -1);
    else
        ClearState(kDisabled);
}

void GenericThumbnail::BeginEdit()
{
    // The callback holds a plain reference to the module and not to this tile, so the module has
    // to exist until the rename ends.
    Engine::Module& renamed = *module;
    BeginRename(*this, ChildStyle(GetStyle(), Key("Edit")), [&renamed](const Strova::Array<wchar_t>& text) { renamed.SetLabel(text); });
}

Reference<RAZ::Object> GenericThumbnail::CreateDragCursor()
{
    // Built from the tile's text, colour and style, not from a snapshot, so that the style can
    // give the drag state its own look.
    Reference<RAZ::Object> cursor(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    RAZ::SetText(*cursor, RAZ::GetText(*this));
    SetColour(*cursor, GetColour(*module));
    cursor->SetStyle(GetStyle());
    cursor->SetState(kDrag, 3001);
    return cursor;
}
} // namespace Tessaline
