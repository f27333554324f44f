/*
 * Shows the focused module of a group in a live editor made for this panel, and swaps that editor
 * as the group's focus moves. The group's signal reaches OnFocus, which calls SetContent; that
 * empties the frame, makes and measures the new editor and places it, or places a still image
 * first, which the frame's OnClock trades for the editor. The close button, a click outside the
 * editor, Escape and a group without focus end edit mode through the root view. The frame's
 * ClearContent guards the module's stored properties each time an editor leaves.
 */
#include "app/views/edit_view.h"

#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/drag_manager.h"
#include "app/views/drag_cache.h"
#include "app/views/root_view_impl.h"
#include "app/views/vesk_styles.h"
#include "app/views/view_impl.h"
#include "app/views/view_functions.h"
#include "engine/module.h"
#include "engine/plugins/plugin.h"
#include "strova/data/encoder.h"
#include "strova/data/decoder.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/scenes.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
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
void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
{
    object.SetAlignment(positioning, x, y);
    object.SetParent(parent);
}

bool FocusWithin(const RAZ::Object& branch)
{
    // False without a desktop, so a caller that gets true may use the desktop pointer.
    return RAZ::Core::desktop && IsWithin(RAZ::Core::desktop->GetFocus(), branch);
}

// Whether the keyboard focus lies in a window other than the panel's (the development
// environment's, say): a change of the group made from there, such as a save, is no reason to
// take the keys from it.
bool FocusElsewhere(const RAZ::Object& panel)
{
    if (!RAZ::Core::desktop) return false;
    const RAZ::Object& focus = RAZ::Core::desktop->GetFocus();
    if (!focus.HasWindow()) return false;
    // A panel that is in no window itself counts a focus in any window as elsewhere.
    return !panel.HasWindow() || &focus.GetWindow() != &panel.GetWindow();
}
} // namespace

bool IsWithin(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    // The top object's parent can be the shared null instance instead of a null pointer, so the
    // climb has to end at either.
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (const RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}

// -- the panel --

EditView::EditView(RootViewImpl& root_)
    : root(root_), group(&root_.structure->GetFocus()),
      listener(group->GetSignal(), [this](u32 f) { OnFocus(f); }), frame(*this)
{
    const VeskStyles& vesk = *veskstyles;
    frame.SetStyle(*vesk.overlayEditView);
    frame.sideBar.SetStyle(*vesk.overlayEditViewSideBar);
    frame.popup.SetStyle(*vesk.overlayEditViewSideBarPopup);
    frame.holder.SetStyle(*vesk.overlayEditViewFrame);
    frame.sideBar.SetFlow(RAZ::kFlowY);
    Place(frame.sideBar, frame, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Place(frame.holder, frame, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);

    // The overlay is never drawn through an offscreen cache.
    SetMod(Key(0xFFFFFFFFu), RAZ::Detail::CStyle::Create(RAZ::library->nullCStyle, 1.0f, 1.0f,
                                                         RAZ::Detail::CStyle::kRenderFalse));
    SetStyle(*vesk.overlay);
    viewport.SetStyle(*vesk.scroller);
    Reference<DragManager>(&DragManager::Aquire())->DisableDragOverVisualisation(*this);
    SetFlow(RAZ::kFlowY);
    content.SetFlow(RAZ::kFlowY);

    // Only with kStructure set does the close button get its style, and OnMessage heeds it under
    // the same flag. Otherwise the group is stored on the panel under its interface type.
    if (root.flags & RootViewImpl::kStructure)
        closeButton.SetStyle(*vesk.overlayHeaderClose);
    else
        OnStoreObject(Strova::Address(Strova::RunTimeTypeIndex<iGroup>::value, Key()),
                      Reference<Strova::Object>(group.Get()));

    viewport.SetContent(content);
    Place(viewport, *this, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Place(closeButton, *this, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationNear);

    // The group may have a focus already. With none the panel starts empty; unlike OnFocus, this
    // does not end edit mode.
    if (Engine::Module* focused = group->GetFocus()) SetContent(*focused);
}

EditView::~EditView()
{
    // Done while the editor is still in the holder: FocusWithin climbs the parents, and after
    // ClearContent it would no longer find the panel above the editor.
    if (FocusWithin(*this)) RAZ::Core::desktop->SetFocus(root);
    // A panel on its way out may go after the next one came (edit mode ended and begun again
    // within its exit): edit mode is then the new panel's.
    if (root.editView.IsNull())
    {
        root.flags = static_cast<Strova::u16>(root.flags & ~RootViewImpl::kEditMode);
        root.builtFlags = static_cast<Strova::u16>(root.builtFlags & ~RootViewImpl::kEditMode);
    }
    // Emptied while the whole panel still stands. The frame's destructor calls ClearContent once
    // more and returns early, as the holder has no child left.
    frame.ClearContent();
    frame.Detach();
    Clear();
}

void EditView::SetContent(Engine::Module& module)
{
    if (&module == frame.module && frame.editor.Get())
    {
        // A focus already inside the editor stays on the control that has it, so a change of the
        // group does not interrupt typing there.
        if (!FocusWithin(*frame.editor) && !FocusElsewhere(*this))
            RAZ::Core::desktop->SetFocus(*frame.editor);
        return;
    }
    // The new module may be set first, because ClearContent asks the old editor for its module and
    // does not read this field.
    frame.module = &module;
    frame.ClearContent();

    // Editors open elsewhere write their state into the module's properties before it is read.
    {
        // The bytes are dropped at the end of the block; the encoding is run only for what it
        // makes the other editors write.
        Strova::Array<u8> scratch;
        Strova::Data::Encoder encoder(scratch);
        static_cast<Zove::Module&>(module).Encode(encoder);
    }

    Editor& made = CreateView(AquireEditorFactories(module.GetTopNetwork()), module);
    frame.editor = &made;
    Editor& editor = *frame.editor;
    editor.Initalise(kViewContextEditPanel, 0);
    frame.stretch = RAZ::Detail::HoldsTrue(editor, RAZ::Detail::kResizeX);
    // Laid out and sized by hand, since the snapshot below is taken before the editor is placed in
    // the holder.
    RAZ::Detail::UpdateNow(editor);
    editor.SetSize(editor.layoutData.measured);

    const bool plugin = dynamic_cast<Engine::Plugin*>(&module) != nullptr;
    // A plug-in, an editor that stretches, or a panel already in a window gets the live editor at
    // once. The still image is left for an ordinary module shown before the panel is in a window,
    // as when the constructor calls this.
    if (plugin || frame.holder.HasWindow() || frame.stretch)
    {
        Place(editor, frame.holder, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    }
    else
    {
        Place(RAZ::Detail::CreateSnapshot(editor, false), frame.holder, RAZ::kPositioningFloat,
              RAZ::kOrientationFit, RAZ::kOrientationFit);
        frame.countdown = kSnapshotSeconds;
        frame.EnableOnClock(true);
    }
    RAZ::Core::desktop->SetFocus(editor);

    // Stays 0 for an editor without a header, so the bound below asks nothing of the popup. With a
    // header 24 high, the popup beside the editor is kept at least 24 high.
    float headerHeight = 0.0f;
    if (editor.HasHeader())
    {
        Editor::Header& header = editor.EnableHeader();
        RAZ::Detail::UpdateNow(header);
        headerHeight = header.layoutData.measured.height;
    }
    Place(frame.popup, frame.sideBar, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    RAZ::SetBounds(frame.popup, Key(), RAZ::Size(0.0f, headerHeight), RAZ::kLarge);
    Place(frame, content, RAZ::kPositioningFloat,
          frame.stretch ? RAZ::kOrientationFit : RAZ::kOrientationCenter, RAZ::kOrientationCenter);
}

bool EditView::TakeDeleteKey(RAZ::Msg& message)
{
    const Strova::System::KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
    const u8 held = RAZ::ReadArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers, Strova::Flags<u8>()).value;
    // The held modifiers are packed in with the key code, so Shift with Delete makes another value
    // than Delete alone and fails the comparison.
    const u32 packed = ViewImpl::PackKey(code, held);
    if (packed != Strova::System::kKeyBackspace && packed != Strova::System::kKeyDelete) return false;
    Editor* editor = frame.editor.Get();
    // While the still image stands, the editor exists but is not in the holder; the key is then
    // not taken.
    if (!editor || !RAZ::Core::desktop || !IsWithin(*editor, frame.holder)) return false;
    RAZ::Object& pointed = RAZ::Core::desktop->GetMouseOver();
    if (!IsWithin(pointed, *editor)) return false;
    Strova::Detail::WeakReference<RAZ::Object> at(pointed);
    while (at.IsAlive() && !at->Send(message, *at))
    {
        // The editor is the last to be asked. Climbing further would reach the panel, whose
        // OnMessage calls this method again.
        if (at.Get() == editor) break;
        at = at->GetParent();
    }
    return true;
}

void EditView::OnFocus(u32)
{
    if (Engine::Module* focused = group->GetFocus())
        SetContent(*focused);
    else
        root.EnableEditMode(false);
}

bool EditView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const Key key = message.key;
    if (key == RAZ::Keys::kMouseDown && &source == &closeButton && (root.flags & RootViewImpl::kStructure))
    {
        root.EnableEditMode(false);
        return true;
    }
    if (RAZ::IsClick(message))
    {
        // A click inside the live editor is taken and does nothing more; any other click that
        // reaches the panel ends edit mode.
        if (frame.editor.Get() && IsWithin(source, *frame.editor)) return true;
        root.EnableEditMode(false);
        return true;
    }
    if (key == RAZ::Keys::kDragOver || key == RAZ::Keys::kDragDrop)
    {
        // The drag is looked up through the window's content first, then through the root view's
        // own network, which also serves a panel in no window.
        Engine::Module* dragged = HasWindow() ? GetDragModule(GetWindow()) : nullptr;
        if (!dragged) dragged = GetDragModule(*root.network);
        if (key == RAZ::Keys::kDragOver) return dragged != nullptr;
        // Shift is read at the moment of the drop, not when the drag began; holding it makes the
        // last argument false.
        if (dragged)
            Add(*group, *dragged, (Strova::System::GetModifierKeys() & Strova::System::kModifierShift) == 0);
        return true;
    }
    if (key == RAZ::Keys::kKeyDown)
    {
        if (TakeDeleteKey(message)) return true;
        // The comma expression runs only for Escape: it ends edit mode and makes the result true.
        // Other keys return false and are left to others.
        return RAZ::IsKey(message, RAZ::Keys::kKeyDown) == Strova::System::kKeyEscape &&
               (root.EnableEditMode(false), true);
    }
    if (key == kDiscardMessage)
    {
        // The exit animation shows a still image.
        if (frame.editor.Get())
        {
            RAZ::Object& still = RAZ::Detail::CreateSnapshot(*frame.editor, false);
            // An editor whose still image is standing has no parent, so there is nothing to detach
            // it from. Otherwise it leaves the holder before the holder is cleared.
            if (&frame.editor->GetParent() != Strova::Detail::NullInstance<RAZ::Object>::instance)
                frame.editor->Detach();
            frame.holder.Clear();
            Place(still, frame.holder, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        }
        return true;
    }
    return false;
}

// -- the panel frame --

EditView::EditorFrame::EditorFrame(EditView& panel_) : panel(panel_) {}

EditView::EditorFrame::~EditorFrame() { ClearContent(); }

void EditView::EditorFrame::ClearContent()
{
    // Nothing is shown before the first editor or after an earlier clear. The editor reference
    // itself is kept here; SetContent replaces it with the next editor.
    if (!holder.GetFirstChild() || !editor.Get()) return;
    Reference<Engine::Module> kept(&editor->GetModule());
    sideBar.Clear();
    Strova::Array<u8> scratch;
    Strova::Data::Encoder encoder(scratch);
    // Encoded before the holder is cleared, because an editor that leaves its place may write its
    // view state into the module's metadata.
    kept->GetMetaData().Encode(encoder);
    holder.Clear();
    // With another editor open in the root view, the saved copy is put back over what this one
    // wrote. Without one, the state this editor left is what the module keeps.
    if (panel.root.SearchEditor(*kept))
    {
        Strova::Data::Decoder decoder(scratch.GetView());
        kept->GetMetaData().Decode(decoder);
    }
}

void EditView::EditorFrame::OnClock(float dt)
{
    countdown -= dt;
    // Exactly 0 still waits for another tick. From 0.25 with ticks of 0.1 the countdown goes 0.15,
    // 0.05, -0.05, so the third tick swaps the image for the editor and stops the clock.
    if (!(countdown < 0.0f)) return;
    holder.Clear();
    if (editor.Get())
        Place(*editor, holder, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    EnableOnClock(false);
}

bool EditView::EditorFrame::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // A press inside the editor counts as taken here; one on the frame around it is passed on.
    if (message.key == RAZ::Keys::kMouseDown) return editor.Get() && IsWithin(source, *editor);
    // Filling the menu does not take the message: the result stays false.
    if (&source == &popup && module && editor.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
            PopulateSlotMenu(panel.root, *panel.group, editor->GetModule(), *menu);
    return false;
}
} // namespace Tessaline
