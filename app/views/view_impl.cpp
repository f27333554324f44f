/*
 * Keeps one frame per module on screen for a group and turns keyboard and mouse input into changes
 * to that group. The group's signal calls OnNotify, which gathers flag bits in pending; OnUpdate
 * then takes them and either rebuilds the layout or just refreshes selection and focus. A rebuild
 * moves the frames into the hidden parking object, lets the derived view's OnPopulate take back
 * the ones it wants and drops the rest. Input edits the group rather than the frames, so the
 * visible state follows from the next notification. The frames map and focusedFrame hold plain
 * pointers, which the frames' own destructor clears, so both must outlive the frames.
 */
#include "app/views/view_impl.h"

#include "app/interface/clipboard.h"
#include "app/interface/groups.h"
#include "app/interface/removal.h"
#include "app/ui/drag_manager.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/shell/file_browser.h"
#include "app/views/registrations.h"
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/geometry.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/osx/keys.h"

#include <vector>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
using namespace Strova::System;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
constexpr Key kFocus{"Focus"};
constexpr Key kSelectionFill{"selection-fill"};
constexpr Key kSelectionOutline{"selection-outline"};
constexpr int kSelectedPriority = 3000;

using LassoStart = Strova::ObjectOf<RAZ::Point>;
// The type index is part of the address, which is what lets FindLasso cast the found object
// without a further check.
Strova::Address LassoAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<LassoStart>(), Key()); }
Strova::Address GraphicAddress(Key key) { return Strova::Address(Strova::Data::Detail::TypeIndexOf<Graphic>(), key); }

// Null when no lasso is under way, since found keeps its initial value if the query stores
// nothing.
LassoStart* FindLasso(RAZ::Object& content)
{
    Strova::Object* found = nullptr;
    content.OnQueryObject(LassoAddress(), found);
    return static_cast<LassoStart*>(found);
}

void StoreGraphic(RAZ::Object& object, Key key, Graphic& graphic)
{
    object.OnStoreObject(GraphicAddress(key), Reference<Strova::Object>(&graphic));
}

// On false, parent is set to null as well, so a caller cannot read a stale pointer from it.
bool IsParentGroup(Engine::Group& group, Engine::Group*& parent)
{
    Zove::Core::Module* up = group.GetParent();
    parent = up && up->Is<Engine::Group>() ? static_cast<Engine::Group*>(up) : nullptr;
    return parent != nullptr;
}

// Whether the object is the ancestor or lies in its branch.
bool Contains(const RAZ::Object& ancestor, const RAZ::Object& object)
{
    for (const RAZ::Object* at = &object; at; at = at->parent)
    {
        if (at == &ancestor) return true;
        // An object that is its own parent ends the chain; without this check the walk would never
        // finish.
        if (at->parent == at) break;
    }
    return false;
}

// Touching edges count.
bool Overlap(const RAZ::Rect& a, const RAZ::Rect& b)
{
    // Two spans meet when each starts no later than the other ends: for x spans 0 to 10 and 10 to
    // 20, 0 <= 20 and 10 <= 10 both hold, so they overlap.
    return a.origin.x <= b.origin.x + b.size.width && b.origin.x <= a.origin.x + a.size.width &&
           a.origin.y <= b.origin.y + b.size.height && b.origin.y <= a.origin.y + a.size.height;
}

// Tracks may exist without a module, so navigation tests for one before it treats a track as a
// place to go; null is accepted and gives false.
bool HasModule(const iTrack* track) { return track && track->GetModule(); }

// Strict: the walk starts at the parent, so a track is not its own ancestor.
bool IsAncestor(const iTrack& ancestor, const iTrack& track)
{
    for (const iTrack* up = track.GetParent(); up; up = up->GetParent())
        if (up == &ancestor) return true;
    return false;
}

// The sibling `step` places from the track in its container, or null.
iTrack* Sibling(iTrack& track, int step)
{
    const std::vector<iTrack*> siblings = track.GetSiblings();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == &track)
        {
            // Signed arithmetic matters here: step -1 from index 0 gives -1, which the range test
            // rejects, whereas size_t would wrap to a huge index.
            const long at = long(i) + step;
            return at >= 0 && at < long(siblings.size()) ? siblings[size_t(at)] : nullptr;
        }
    return nullptr;
}
} // namespace

View::View() { m_class = &ViewClass(); }

// ---- construction ----

ViewImpl::ViewImpl(RootView& root, const Configuration& config, iGroup& g)
    : group(&g), groupReference(&g), configuration(config), rootView(&root),
      createFrame(config.fullFrames ? &EditorFrame::Create : &EditorFrame::CreateGeneric)
{
    // The configuration copy holds plain style pointers, so the references are counted by hand;
    // the destructor releases both.
    Strova::Detail::Retain<RAZ::Style>(configuration.style);
    Strova::Detail::Retain<RAZ::Style>(configuration.frameStyle);
    // The callback captures this, so it must be detached before the view goes, which the
    // destructor does.
    listener = [this](u32 flags) { OnNotify(Strova::Flags<u32>(flags)); };
    group->GetSignal().Append(listener);
    parking = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // Parked frames must neither draw nor take the mouse, as they stay children of the view while
    // a rebuild runs.
    parking->EnableMouse(false, false);
    RAZ::EnableDraw(*parking, Key(), false);
    parking->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
    parking->SetParent(*this);
    EnableOnAttachDetachWindow(true);
    DragManager::Aquire().DisableDragOverVisualisation(*this);
    // pending starts at 2, so the first update is a full rebuild.
    Update();
}

ViewImpl::~ViewImpl()
{
    // Frame destructors write to frames and focusedFrame. The children have to go here, while
    // those members exist; left to the base class destructor, they would touch a destroyed map.
    Clear();
    parking = nullptr;
    if (listener.IsConnected()) listener.GetList()->Detach(listener);
    Strova::Detail::Release<RAZ::Style>(configuration.frameStyle);
    Strova::Detail::Release<RAZ::Style>(configuration.style);
}

// Adds the modifiers as bits above the key code, which must therefore stay below 1 << 13. Shift
// and command with code 5 give 5 + 8192 + 16384 = 24581. RAZ::kCtrl is a bit number and has to be
// shifted, while kModifierShift and kModifierOption are already masks.
u32 ViewImpl::PackKey(u32 code, u8 modifiers)
{
    return code | ((modifiers & kModifierShift) ? 1u << 13 : 0u) | ((modifiers & (1u << RAZ::kCtrl)) ? 1u << 14 : 0u) |
           ((modifiers & kModifierOption) ? 1u << 15 : 0u);
}

ViewImpl::Frame* ViewImpl::FindFrame(const Engine::Module* module) const
{
    // Looks up without inserting, and a null module yields null, so callers can pass
    // group->GetFocus() unchecked.
    const auto at = frames.find(module);
    return at == frames.end() ? nullptr : at->second;
}

// ---- clock, window, notifications ----

void ViewImpl::OnClock(float)
{
    // A listener that has lost its signal is hooked up again from the clock; while it is connected
    // this does nothing.
    if (listener.IsConnected()) return;
    group->GetSignal().Prepend(listener);
    Update();
}

void ViewImpl::OnAttachWindow() { Update(); }

void ViewImpl::OnNotify(Strova::Flags<u32> flags)
{
    // Only the low eight bits are kept. Notices that arrive before the update merge: 1 followed by
    // 2 leaves 3, which leads to a single rebuild.
    pending = static_cast<u8>(pending | (u32(flags) & 0xFF));
    // The flags gather for the waiting update, also out of the window behind the player view.
    UpdateFromNotice();
}

// ---- rebuild ----

bool ViewImpl::KeyboardFocusInside(const RAZ::Object& object) const
{
    return RAZ::Core::desktop && Contains(object, RAZ::Core::desktop->GetFocus());
}

void ViewImpl::RestoreKeyboardFocus()
{
    // Keyboard focus that lies outside the content, for example in another panel, is left where it
    // is.
    if (!content || !inputEnabled || !KeyboardFocusInside(*content)) return;
    Frame* frame = FindFrame(group->GetFocus());
    // A frame that already holds the focus somewhere in its branch keeps it, so a control inside
    // an editor is not interrupted.
    if (frame && !KeyboardFocusInside(*frame)) frame->Focus();
}

void ViewImpl::Rebuild()
{
    // Hold the frames while they move, so none dies between its old and new parent.
    std::vector<Reference<Frame>> held;
    // A frame's destructor erases its map entry, which would invalidate this loop; the references
    // in held rule that out.
    for (auto& [module, frame] : frames)
    {
        held.emplace_back(frame);
        frame->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        frame->SetParent(*parking);
    }
    {
        RAZ::AnimationScope still(false);
        // OnPopulate finds the existing frames through the map and moves them out of parking by
        // giving them a new parent.
        content = &OnPopulate();
        // A frame still parked loses its parent here, but held keeps it alive until the function
        // returns. Its map entry stays until then too, so FindFrame can still find it at this
        // point.
        parking->Clear();
    }
}

template <> void ViewImpl::StartTransition<false>(ViewImpl& view)
{
    view.Rebuild();
    view.RestoreKeyboardFocus();
}

template <> void ViewImpl::StartTransition<true>(ViewImpl& view)
{
    // The derived view is asked first; when it declines, the plain rebuild runs, so the layout is
    // renewed either way.
    if (!view.OnStartTransition()) StartTransition<false>(view);
}

// Indexed by the animation switch, so the order must be plain, then animated. The table has to
// follow both specialisations, because the header only declares the template.
const ViewImpl::StartTransitionFn ViewImpl::kStartTransitionFns[2] = {&ViewImpl::StartTransition<false>,
                                                                      &ViewImpl::StartTransition<true>};

// Every edit inside the group's modules also reports a selection change (with a rebuild when the
// group's children counter moved); revealing then would scroll the user's view on each click in an
// editor, so only a focus that moved to another frame is brought into sight.
bool ViewImpl::FocusMoved(u8 flags) const
{
    // An explicit focus flag settles it; a selection flag alone needs the comparison with the
    // frame last revealed.
    if (flags & kFocusChanged) return true;
    if (!(flags & kSelectionChanged)) return false;
    Engine::Module* focus = group->GetFocus();
    if (!focus) return false;
    const Frame* frame = FindFrame(focus);
    return !frame || frame != focusedFrame; // a module without a frame yet is a new focus
}

void ViewImpl::OnUpdate()
{
    // Copied and cleared before any work, so a notice raised during the rebuild stays in pending
    // for a later update instead of being wiped afterwards.
    const u8 flags = pending;
    pending = 0;
    if (flags & kStructureChanged)
    {
        // Set before the transition so that the derived view can read it while it populates, and
        // judged against the old focusedFrame.
        revealFocus = FocusMoved(flags);
        const bool reveal = revealFocus;
        kStartTransitionFns[RAZ::AnimationScope::st_enabled ? 1 : 0](*this);
        revealFocus = false;
        // Looked up again after the transition, as the rebuild may have created the frame. Without
        // a reveal, focusedFrame stays as it was, or null if its frame was destroyed.
        if (reveal) focusedFrame = FindFrame(group->GetFocus());
        return;
    }
    if (!(flags & (kSelectionChanged | kFocusChanged))) return;
    Engine::Module* focus = group->GetFocus();
    if (focus)
    {
        Frame* frame = FindFrame(focus);
        // The focus can reach a module that has no frame yet; the content is then rebuilt at once
        // without animation.
        if (!frame)
        {
            StartTransition<false>(*this);
            return;
        }
        // Must be read before focusedFrame is overwritten, or a change signalled by the selection
        // flag alone would never count as a move.
        const bool moved = FocusMoved(flags);
        focusedFrame = frame;
        // Keyboard focus follows the module focus only from within the content, so typing
        // elsewhere is not cut off.
        if (content && KeyboardFocusInside(*content) && !KeyboardFocusInside(*frame)) frame->Focus();
        if (moved) OnFocus(*frame, true);
    }
    for (auto& [module, frame] : frames)
        frame->Update();
}

// ---- keyboard ----

void ViewImpl::FocusTrack(iTrack& track)
{
    // A track without a module is ignored. The focus is set on the track's own group, not on the
    // view's.
    if (Engine::Module* module = track.GetModule()) track.GetGroup().SetFocus(*module);
}

bool ViewImpl::Navigate(KeyCode code, u8 modifiers)
{
    const bool shift = (modifiers & kModifierShift) != 0;
    // With axis false the modules run left to right, so Left and Right go along the chain and Up
    // and Down across branches; with axis true the pairs swap.
    const KeyCode upstream = configuration.axis ? kKeyUp : kKeyLeft;
    const KeyCode downstream = configuration.axis ? kKeyDown : kKeyRight;
    const KeyCode sidewaysBack = configuration.axis ? kKeyLeft : kKeyUp;
    const KeyCode sidewaysForward = configuration.axis ? kKeyRight : kKeyDown;
    const bool tab = code == kKeyTab && !shift;
    const bool backTab = code == kKeyTab && shift;
    const bool arrow = code == kKeyUp || code == kKeyDown || code == kKeyLeft || code == kKeyRight;
    if (!arrow && code != kKeyTab) return false;

    // Done before any track is fetched, so no track pointer is held across the refresh.
    group->Refresh();
    Engine::Module* focus = group->GetFocus();
    iTrack* f = focus ? group->GetTrack(*focus) : nullptr;
    iTrack& root = group->GetRootTrack();
    // With nothing focused, Tab and the forward sideways key enter at the first branch, and the
    // other arrows at the root's focused child. Shift+Tab finds no target and is not consumed.
    if (!f)
    {
        iTrack* target = nullptr;
        if (tab || code == sidewaysForward)
            target = root.GetBranches().tracks.empty() ? nullptr : root.GetBranches().tracks.front().Get();
        else if (arrow)
            target = root.GetFocusedChild();
        if (!target) return false;
        FocusTrack(*target);
        return true;
    }
    if (code == upstream)
    {
        iTrack* parent = f->GetParent();
        // From a merged track, upstream means the end of what feeds the merge, not the parent
        // itself, so the walk goes back down the parent's focused chain.
        if (parent && parent->GetMerged().Holds(*f))
        {
            iTrack* reached = parent;
            for (iTrack* next = parent->GetFocusedChild(); next;)
            {
                reached = next;
                // A merger follows its track's branches, so it is taken before the child. With
                // parent P, child A and A's merger M, the walk goes A, then M, and on into M's own
                // child if it has one.
                iTrack* merger = next->GetFocusedMerger();
                next = merger ? merger : next->GetFocusedChild();
            }
            FocusTrack(*reached);
            return true;
        }
        // Tracks without a module are passed over until an ancestor with one is found.
        for (iTrack* up = parent; up; up = up->GetParent())
            if (up->GetModule())
            {
                FocusTrack(*up);
                return true;
            }
        return false;
    }
    // The order is the focused child, then the track's own merger, then the mergers of its
    // ancestors, which is where a finished branch flows on.
    if (code == downstream)
    {
        if (iTrack* child = f->GetFocusedChild(); HasModule(child))
        {
            FocusTrack(*child);
            return true;
        }
        if (iTrack* merger = f->GetFocusedMerger(); HasModule(merger))
        {
            FocusTrack(*merger);
            return true;
        }
        for (iTrack* up = f->GetParent(); up; up = up->GetParent())
        {
            iTrack* merger = up->GetFocusedMerger();
            // The merger must not be the track itself or contain it; otherwise the last track
            // inside a merged branch would jump back to that branch's start.
            if (merger && merger != f && !IsAncestor(*merger, *f) && merger->GetModule())
            {
                FocusTrack(*merger);
                return true;
            }
        }
        return false;
    }
    if (code == sidewaysForward || tab || code == sidewaysBack || backTab)
    {
        const bool forward = code == sidewaysForward || tab;
        const int step = forward ? 1 : -1;
        // When there is no neighbour with a module at this level the search climbs, so the last
        // branch of an inner split leads to the next branch of the outer one.
        for (iTrack* at = f; at; at = at->GetParent())
        {
            if (iTrack* next = Sibling(*at, step); HasModule(next))
            {
                FocusTrack(*next);
                return true;
            }
            // Tab wraps around the siblings instead of leaving them.
            if ((tab || backTab) && Sibling(*at, -step))
            {
                const std::vector<iTrack*> siblings = at->GetSiblings();
                iTrack* wrapped = forward ? siblings.front() : siblings.back();
                if (wrapped->GetModule()) FocusTrack(*wrapped);
                return true;
            }
        }
        return false;
    }
    return false;
}

// Shortcuts are matched first with their exact modifiers, then Escape, Return and navigation by
// code alone. The result tells whether the key was consumed, and several shortcuts consume it even
// when there is nothing to act on.
bool ViewImpl::OnKey(KeyCode code, u8 modifiers)
{
    Engine::Group& engineGroup = group->GetGroup();
    const bool command = (modifiers & (1u << RAZ::kCtrl)) != 0;
    const u32 shift = 1u << 13, cmd = 1u << 14, option = 1u << 15;
    switch (PackKey(code, modifiers))
    {
    // The letter cases count from kKeyA, which relies on consecutive letter codes. Adding the
    // modifier bits equals the OR in PackKey, because they do not overlap the code.
    case kKeyA + cmd:
    {
        AbstractSelection::BulkAction batch(*group);
        for (Zove::Core::Module* child = engineGroup.GetFirst(); child; child = child->GetNext())
            group->Select(*child);
        return true;
    }
    case kKeyA + ('D' - 'A') + cmd:
        group->SelectNone();
        return true;
    case kKeyA + ('C' - 'A') + cmd:
        // Copying needs exactly one selected module that also has a focus; with several selected,
        // nothing is copied.
        if (group->GetSize() == 1 && group->GetFocus()) Copy(*group->GetFocus());
        return true;
    case kKeyA + ('V' - 'A') + cmd:
        if (group->GetSize() == 1 && group->GetFocus())
            Paste(*group, *group->GetFocus());
        else
            Paste(*group);
        return true;
    case kKeyA + ('E' - 'A') + cmd:
        Encapsulate(*group);
        return true;
    case kKeyA + ('D' - 'A') + option:
        Duplicate(*group);
        return true;
    case kKeyA + ('E' - 'A') + cmd + shift:
    {
        // Expanding changes the group's children and may change its selection, so the ids are
        // collected first and each group is looked up afresh.
        std::vector<u32> ids;
        for (const auto& item : group->GetSelection())
            if (item->Is<Engine::Group>()) ids.push_back(static_cast<Engine::Module*>(item.Get())->GetUID());
        for (const u32 id : ids)
            for (Zove::Core::Module* child = engineGroup.GetFirst(); child; child = child->GetNext())
                if (child->Is<Engine::Group>() && static_cast<Engine::Module*>(child)->GetUID() == id)
                {
                    Expand(*group, *static_cast<Engine::Group*>(child));
                    // Leaves the child list right after the expansion, since child may no longer
                    // be valid for GetNext.
                    break;
                }
        return true;
    }
    case kKeyA + ('T' - 'A') + cmd + shift:
        if (Engine::Module* focus = group->GetFocus())
            if (g_capturepluginthumbnail) g_capturepluginthumbnail(*focus, false);
        return true;
    case kKeyA + ('B' - 'A'):
    {
        // Collected before toggling, so the selection is not being walked while modules change.
        // Each is flipped on its own: a selection with one on and one off ends with one off and
        // one on.
        std::vector<Engine::iBypass*> bypasses;
        for (const auto& item : group->GetSelection())
            if (auto* bypass = Quib::FindInterface<Engine::iBypass>(*static_cast<Engine::Module*>(item.Get())))
                bypasses.push_back(bypass);
        for (Engine::iBypass* bypass : bypasses)
            bypass->Enable(!bypass->Enabled());
        return true;
    }
    case kKeyBackspace:
    case kKeyDelete:
        RemoveSelection(*group, true);
        return true;
    default:
        break;
    }
    // Unmatched command combinations are handed back, so that command with an arrow does not
    // navigate.
    if (command) return false;
    // Uses the bare code, so Shift and Option do not hide a key; Shift+Tab reaches Navigate this
    // way.
    switch (code)
    {
    case kKeyEscape:
    {
        Engine::Group* parent = nullptr;
        // Escape works in two steps: it first drops a selection, and only without one does it move
        // to the parent group.
        if (*group)
            group->SelectNone();
        else if (IsParentGroup(engineGroup, parent))
            group->GetStructure().SetFocus(*parent);
        return true;
    }
    case kKeyReturn:
        if (Frame* frame = FindFrame(group->GetFocus()))
        {
            frame->editorFrame->BeginEdit();
            return true;
        }
        return false;
    default:
        return Navigate(code, modifiers);
    }
}

bool ViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The mouse is handled before the inputEnabled test, so disabling input stops the keys alone.
    if (ProcessMouseMessages(*this, source, message)) return true;
    const KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
    if (code == kKeyNone || !inputEnabled) return false;
    return OnKey(code, GetModifierKeys());
}

// ---- mouse ----

bool ViewImpl::ProcessMouseMessages(RAZ::Object& target, RAZ::Object&, RAZ::Msg& message)
{
    const u8 click = RAZ::IsClick(message);
    RAZ::ViewPort* viewport = RAZ::FindContainingViewPort(target);
    // The lasso lives on the scrolled content where there is a viewport. Its start is kept in
    // content coordinates, so it stays on the same spot while auto-scroll moves the view.
    RAZ::Object& lassoHost = viewport ? viewport->GetContent() : target;
    if (click)
    {
        const u8 modifiers = GetModifierKeys();
        Engine::Group* parent = nullptr;
        if (click & 2)
        {
            Reference<RAZ::Menu> menu = OpenContextMenu();
            PopulateContextBrowserForAdd(*menu, *group);
            return true;
        }
        if ((click & 4) || (modifiers & kModifierOption))
        {
            if (IsParentGroup(group->GetGroup(), parent)) group->GetStructure().SetFocus(*parent);
            RAZ::EnableCapture(message, false, false);
            return true;
        }
        if (configuration.fullFrames)
        {
            if (viewport) viewport->StartAutoScroll(0.95f, true);
            auto* start = new (*Strova::Detail::kStandardAllocator) LassoStart(RAZ::GetMousePosition(lassoHost));
            lassoHost.OnStoreObject(LassoAddress(), Reference<Strova::Object>(start));
            lassoHost.SetState(RAZ::Object::kSelected, kSelectedPriority);
            group->SelectNone();
            RAZ::EnableCapture(message, true, false);
            return true;
        }
        // Without the lasso, a click on the background narrows the selection to the focused
        // module. The focus is read before SelectNone, so it does not matter what that does to it.
        if (Engine::Module* focus = group->GetFocus())
        {
            AbstractSelection::BulkAction batch(*group);
            group->SelectNone();
            group->Select(*focus);
        }
        return true;
    }
    if (RAZ::IsDrag(message))
    {
        LassoStart* start = FindLasso(lassoHost);
        // No stored start means that the press did not begin a lasso; the drag is consumed without
        // effect.
        if (!start) return true;
        const RAZ::Point a = start->GetValue();
        const RAZ::Point b = RAZ::GetMousePosition(lassoHost);
        // Drags in any direction give a positive size: from (50, 40) to (20, 70) the origin is
        // (20, 40) and the size 30 by 30.
        const RAZ::Rect lasso(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
        // A lasso without area changes nothing, so a perfectly straight drag leaves the selection
        // as it is.
        if (lasso.size.width * lasso.size.height != 0.0f)
        {
            const RAZ::Margin corners(4.0f, 4.0f, 4.0f, 4.0f);
            StoreGraphic(lassoHost, kSelectionFill, RAZ::Detail::CreateFill(RAZ::Detail::kShapeRounded, lasso, &corners, RAZ::Size(1, 1), false));
            StoreGraphic(lassoHost, kSelectionOutline,
                         RAZ::Detail::CreateOutline(RAZ::Detail::kShapeRounded, lasso, 2.0f, &corners, RAZ::Size(1, 1), true));
            AbstractSelection::BulkAction batch(*group);
            // The selection is built anew at every step, so a frame that the shrinking lasso
            // leaves is deselected again.
            group->SelectNone();
            for (auto& [module, frame] : frames)
            {
                // The rectangle is taken relative to the host, so frames outside its branch are
                // skipped.
                if (!Contains(lassoHost, *frame)) continue;
                const RAZ::Rect r = RAZ::GetAbsRect(lassoHost, *frame);
                if (Overlap(r, lasso))
                    group->Select(*frame->module);
            }
        }
        lassoHost.Realign();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        if (FindLasso(lassoHost))
        {
            // Undoes what the press and the drag set up; the stored start marks the lasso as
            // active, so it has to go too.
            if (viewport) viewport->StopAutoScroll();
            lassoHost.OnRemoveObject(LassoAddress());
            lassoHost.OnRemoveObject(GraphicAddress(kSelectionFill));
            lassoHost.OnRemoveObject(GraphicAddress(kSelectionOutline));
            lassoHost.ClearState(RAZ::Object::kSelected);
        }
        return true;
    }
    return false;
}

// ---- frames ----

ViewImpl::Frame::Frame(ViewImpl& owner, Engine::Module& shown, RAZ::Orientation orientation)
    : view(&owner), module(&shown), maxSize(RAZ::kLarge)
{
    SetID(Key("Frame"));
    editorFrame = owner.createFrame(*owner.rootView, *owner.group, shown, owner.configuration.context,
                                    owner.configuration.axis ? 0 : 255);
    SetAxis(owner.configuration.axis, false, false, false);
    // Takes over the module's entry, even from an older frame that is still alive.
    owner.frames[&shown] = this;
    editorFrame->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, orientation);
    editorFrame->SetParent(*this);
    Update();
}

ViewImpl::Frame::~Frame()
{
    const auto at = view->frames.find(module);
    // The entry is erased only if it is still this frame's own; a newer frame for the same module
    // may have replaced it.
    if (at != view->frames.end() && at->second == this) view->frames.erase(at);
    if (view->focusedFrame == this) view->focusedFrame = nullptr;
}

void ViewImpl::Frame::SetMaxSize(const RAZ::Size& size)
{
    if (!(size == maxSize))
    {
        maxSize = size;
        // The module keeps the size per view kind, so a view made again starts from it.
        using SizeObject = Strova::ObjectOf<RAZ::Size>;
        const Strova::Address address(Strova::Data::Detail::TypeIndexOf<SizeObject>(),
                                      kFrameDataKeys[view->configuration.frameDataIndex & 3]);
        Strova::Object* found = nullptr;
        module->OnQueryObject(address, found);
        if (found)
            static_cast<SizeObject*>(found)->GetValue() = size;
        else
            module->OnStoreObject(address,
                                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) SizeObject(size)));
    }
    // Passed on even when unchanged: an editor that grew or shrank since (a mixer given a
    // channel) fits the same space again; a frame whose scale stays starts nothing.
    editorFrame->SetMaxSize(size);
}

void ViewImpl::Frame::OnUpdate()
{
    const bool now = view->group->IsSelected(*module);
    // Nothing is touched unless the selection differs from the last one seen, which makes it cheap
    // for the view to update every frame.
    if (now == selected) return;
    selected = now;
    if (selected)
        SetState(kFocus, 0);
    else
        ClearState(kFocus);
    RAZ::Select(*editorFrame, selected);
}

bool ViewImpl::Frame::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    const u8 click = RAZ::IsClick(message);
    if (click)
    {
        if (GetModifierKeys() & kModifierShift)
        {
            // Shift toggles this module and leaves the others alone; a plain click moves the
            // group's focus here.
            if (view->group->IsSelected(*module))
                view->group->Deselect(*module);
            else
                view->group->Select(*module);
        }
        else
            view->group->SetFocus(*module);
        if (click & 2)
        {
            Reference<RAZ::Menu> menu = OpenContextMenu();
            menu->Focus();
            iGroup& g = *view->group;
            // Counted after the click has changed the selection, so the choice of menu reflects
            // the new state.
            if (g.GetSize() < 2)
            {
                if (g_populateslotmenu) g_populateslotmenu(*view->rootView, g, *module, *menu);
            }
            else
                PopulateSelectionMenu(*menu, g);
            RAZ::EnableCapture(message, false, false);
        }
        else if (click & 4)
            editorFrame->BeginEdit();
        return true;
    }
    if (const RAZ::Point* delta = RAZ::IsDrag(message))
    {
        // Small movements are consumed without starting a drag, so a slightly shaky click remains
        // a click.
        if (!RAZ::IsInitiatingDrag(*delta, 2.0f)) return true;
        Reference<Engine::Module, false> copy = CloneForMoveOrCopy(view->group->GetStructure().GetNetwork(), *module,
                                                                   (GetModifierKeys() & kModifierOption) != 0);
        // Without a module to carry there is no drag, but the message still counts as handled.
        if (copy.IsNull()) return true;
        Reference<RAZ::Object> cursor = editorFrame->CreateDragCursor();
        // The frame holds the cursor object, stored before StartDrag receives the frame as the
        // source.
        OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), Key()),
                      Reference<Strova::Object>(cursor.Get()));
        RAZ::StartDrag(*this, Reference<Engine::Module>(copy.Get()), 1, 1);
        return true;
    }
    return message.key == RAZ::Keys::kMouseUp;
}

// The actions refer to the group directly, so it must outlive the menu.
void ViewImpl::Frame::PopulateSelectionMenu(RAZ::Menu& menu, iGroup& g)
{
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Encapsulate"), 0), RAZ::Keys::kMouseDown, [&g] { Encapsulate(g); });
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Remove"), 0), RAZ::Keys::kMouseDown,
                             [&g] { RemoveSelection(g, !(GetModifierKeys() & kModifierShift)); });
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Duplicate"), 0), RAZ::Keys::kMouseDown, [&g] { Duplicate(g); });
}
} // namespace Tessaline
