// The root view's layout: the flag word and the structure's focus turned into the tree (bread
// crumb, panels, navigation bar, main view, edit panel), the toggles, the panels' states kept
// in the root module's property set while they are gone, and the start page.
#include "app/folders.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/hints.h"
#include "app/ui/presses.h"
#include "app/views/edit_view.h"
#include "app/views/freeze/freeze_dialog.h"
#include "app/views/root_view_impl.h"
#include "app/views/view.h"
#include "app/views/vesk_styles.h"
#include "app/views/view_functions.h"
#include "engine/groups/group.h"
#include "engine/groups/key_split.h"
#include "engine/groups/root.h"
#include "engine/players/event_player.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "zove/network.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// Priority SetSelected gives the selected state; ClearState takes the state alone, so this number
// matters only when the state is set.
constexpr int kSelectedPriority = 3000;

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// Alignment is set before the parent, so the object joins its new parent with its positioning
// already in place. Moving an object, as with the edit panel, goes through the same call.
void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
{
    object.SetAlignment(positioning, x, y);
    object.SetParent(parent);
}

void SetSelected(RAZ::Object& object, bool selected)
{
    if (selected)
        object.SetState(RAZ::Object::kSelected, kSelectedPriority);
    else
        object.ClearState(RAZ::Object::kSelected);
}

// Null is one shared instance recognised by its address, so a reference that holds nothing can
// still be dereferenced and tested here. BuildLayout does this with mainView before the first view
// exists.
bool IsNull(const RAZ::Object& object) { return &object == Strova::Detail::NullInstance<RAZ::Object>::instance; }

// The first view of the branch, the branch itself included, depth-first.
View* FindView(RAZ::Core::Object& branch)
{
    // The branch is tested before its children, so a main view that is itself a View is returned
    // without descending into it.
    if (auto* view = dynamic_cast<View*>(&branch)) return view;
    for (RAZ::Core::Object* child = branch.GetFirstChild(); child; child = child->GetNextSibling())
        if (View* found = FindView(*child)) return found;
    return nullptr;
}

// Searches direct children only and returns the first match. The start page is found this way,
// which is why its ID is cleared once it begins to leave. The static_cast needs children that are
// RAZ::Object.
RAZ::Object* FindChildByID(RAZ::Object& parent, Key id)
{
    for (RAZ::Core::Object* child = parent.GetFirstChild(); child; child = child->GetNextSibling())
        if (auto* object = static_cast<RAZ::Object*>(child); object->GetID() == id) return object;
    return nullptr;
}

// Whether a group module has left the patch (the root never does).
bool IsDeleted(const Engine::Module& module, const Engine::Root& root)
{
    // The root has no parent either, so it is ruled out by address before the missing parent is
    // taken as a sign of deletion.
    return &module != &root && module.GetParent() == nullptr;
}

WText GroupLabel(Engine::Module& module)
{
    // Kept in a named local because the view passed to GetLabel points into its characters.
    const WText fallback = GetDefaultLabel(module);
    return GetLabel(static_cast<Zove::Module&>(module), WView(fallback.GetData(), fallback.GetSize()));
}

// One crumb: a group of the chain, and a listener that shows a new label.
class Crumb : public RAZ::Button
{
public:
    Crumb(RootViewImpl& view, iGroup& group_)
        : group(&group_),
          listener(group_.GetGroup().GetMetaData().GetSignal(), [&view](u32 code) {
              // The view is captured by reference, so a crumb must not outlive the root view it
              // was made for.
              if (code != 3) view.UpdateFromNotice();
          })
    {
    }
    Engine::Group& GetModule() const { return group->GetGroup(); }

    // Declared before the listener: members are destroyed in reverse order, so the listener goes
    // while the group it listens to is still held.
    Reference<iGroup> group;
    Strova::File::PropertySet::Listener listener;
};

// Adds nothing to Object but a type of its own, by which BuildBreadCrumb's dynamic_cast tells a
// separator from a crumb among the children.
class Arrow : public RAZ::Object
{
};

// Updates the view on every change of the focused group.
class GroupListener : public Strova::Object
{
public:
    GroupListener(RootViewImpl& view, iGroup& group) : listener(group.GetSignal(), [&view](u32) { view.Update(); }) {}
    Strova::SignalListener<u32> listener;
};

// The bytes stored under the key in the root module's property set, or null.
const Strova::Array<u8>* StoredState(Engine::Module& root, Key key) { return QueryBytes(root.GetMetaData(), key); }
} // namespace

// The argument is a bit index, not a mask: 2 flips 1 << 2 = 4, while 0 stands for the structure
// flag. An index above 3 leaves the flags alone, but the layout is still brought up to date.
void RootViewImpl::ToggleView(u16 flag)
{
    if (flag == 0)
    {
        // Called before flags is read for the flip, so a change it makes to the word is carried
        // into the new value.
        EnableEditMode(false);
        flags = static_cast<u16>(flags ^ kStructure);
    }
    else if (flag <= 3)
    {
        flags = static_cast<u16>(flags ^ (1u << flag));
    }
    // A direct call, so panels toggled here come and go outside the AnimationScope that OnUpdate
    // puts around its own call.
    BuildLayout();
}

// Structure and rack have separate axis bits. Only the bit of the kind now shown is flipped, so
// the other kind comes back with the axis it had.
void RootViewImpl::ToggleAxis()
{
    flags = static_cast<u16>(flags ^ ((flags & kStructure) ? kStructureAxis : kRackAxis));
    // Step 3 of BuildLayout compares the structure bit alone, so a flipped axis bit would not by
    // itself replace the main view.
    MarkMainView();
    Update();
}

void RootViewImpl::OnSetLevelFocus()
{
    // BuildLayout hands the focus to this panel only when creating it; a panel that is already
    // open learns of a later change here.
    if (!automationView.IsNull() && structure) automationView->SetLevelFocus(structure->GetFocus());
    Update();
}

// Reads what DiscardView wrote: four bytes of body length, low byte first, two bytes of version,
// low byte first, then the body. Length bytes 5, 1, 0, 0 give 5 + 256 = 261.
void RootViewImpl::RestoreView(Streamable& panel, Key key)
{
    const Strova::Array<u8>* bytes = StoredState(root, key);
    // Six bytes or fewer hold no body, so the panel keeps its initial state. The test also
    // protects the header reads and keeps the subtraction of 6 below from wrapping.
    if (!bytes || bytes->GetSize() <= 6) return;
    const u8* data = bytes->GetData();
    const u32 body = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
    const u16 version = static_cast<u16>(data[4] | data[5] << 8);
    // A header claiming more than is there reads what is there.
    const u32 available = bytes->GetSize() - 6;
    // With 20 bytes stored, 14 are available: a header claiming 100 yields a decoder over 14, one
    // claiming 10 leaves the last 4 unread.
    Strova::Data::Decoder decoder(data + 6, body < available ? body : available);
    panel.OnDecode(version, decoder);
}

// Saves the panel's state in the root's property set, tells the panel, starts its exit and empties
// the reference. An empty reference returns at once, so BuildLayout can call this on each pass
// while the flag is off.
template <class T> void RootViewImpl::DiscardView(Reference<T, false>& panel, RAZ::Object* button, Key key)
{
    if (panel.IsNull()) return;
    Strova::Array<u8> bytes;
    {
        Strova::Data::Encoder encoder(bytes);
        // Room for the header, filled in afterwards because length and version are known only once
        // the body is encoded.
        encoder.Extend(6);
        const u16 version = static_cast<const Streamable&>(*panel).OnEncode(encoder);
        const u32 body = bytes.GetSize() - 6;
        // Fetched after OnEncode, since the array may have moved its storage while growing. A body
        // of 300 bytes is then written as 44, 1, 0, 0.
        u8* header = bytes.GetData();
        for (unsigned i = 0; i < 4; ++i) header[i] = static_cast<u8>(body >> (8 * i));
        header[4] = static_cast<u8>(version & 0xFF);
        header[5] = static_cast<u8>(version >> 8);
    }
    // Stored before the discard message goes out, so the bytes describe the panel as it was before
    // it reacts.
    StoreBytes(root.GetMetaData(), key, Strova::ArrayViewOfType<const u8>(bytes.GetData(), bytes.GetSize()));
    RAZ::Event::Send(*this, *panel, EditView::kDiscardMessage, Strova::Data::Dynamic());
    RAZ::Exit(*panel, true);
    // The panel may be discarding itself from one of its own callbacks: it goes at the next
    // update pass.
    m_discarded.emplace_back(static_cast<Strova::Object*>(static_cast<RAZ::Object*>(panel.Get())));
    // Emptied at once, although the panel itself lingers in m_discarded, so that switching the
    // flag back on creates a new panel and restores the bytes just stored.
    panel = nullptr;
    if (button) button->ClearState(RAZ::Object::kSelected);
}

// The template's body is in this source file, so other translation units can link only to the
// instantiations named here. Another panel type used from elsewhere needs its own line.
template void RootViewImpl::DiscardView(Reference<MacroView, false>&, RAZ::Object*, Key);
template void RootViewImpl::DiscardView(Reference<MultiComponentView, false>&, RAZ::Object*, Key);
template void RootViewImpl::DiscardView(Reference<SnapshotsView, false>&, RAZ::Object*, Key);
template void RootViewImpl::DiscardView(Reference<EditView, false>&, RAZ::Object*, Key);

// OnUpdate calls this before BuildLayout, so a panel discarded during one pass stays alive until
// the next.
void RootViewImpl::ReleaseDiscarded() { m_discarded.clear(); }

// Returns whether the focused group differs from the one last handled. For the same group it only
// refreshes labels and cuts off deleted groups; for another it moves the selection if a crumb
// exists, or builds the chain anew.
bool RootViewImpl::BuildBreadCrumb(iGroup& group)
{
    Engine::Group& module = group.GetGroup();
    const VeskStyles& vesk = *veskstyles;
    if (&module == breadCrumbGroup)
    {
        for (RAZ::Core::Object* child = breadCrumb.GetFirstChild(); child;)
        {
            RAZ::Core::Object* next = child->GetNextSibling();
            if (auto* crumb = dynamic_cast<Crumb*>(child))
            {
                // In Root > A > B with A deleted, the arrow before A, A, the next arrow and B all
                // go, leaving Root. B lay inside A, so it has left the patch as well.
                if (IsDeleted(crumb->GetModule(), root))
                {
                    // The arrow before it, it and everything after it.
                    if (auto* previous = dynamic_cast<Arrow*>(crumb->GetPreviousSibling())) previous->Detach();
                    for (RAZ::Core::Object* gone = crumb; gone;)
                    {
                        // Read before Detach, which takes the object out of the sibling chain.
                        RAZ::Core::Object* after = gone->GetNextSibling();
                        gone->Detach();
                        gone = after;
                    }
                    break;
                }
                RAZ::SetText(*crumb, GroupLabel(crumb->GetModule()));
            }
            child = next;
        }
        return false;
    }

    // Only the address is remembered, for comparison. Start sets it to null to make the next pass
    // treat the group as new.
    breadCrumbGroup = &module;
    if (automationEnabled)
    {
        // Replaces the listener of the previously focused group, so changes in that group no
        // longer cause updates through it.
        m_focusGroupListener = Reference<Strova::Object, false>(
            new (*Strova::Detail::kStandardAllocator) GroupListener(*this, group));
    }
    Crumb* found = nullptr;
    for (RAZ::Core::Object* child = breadCrumb.GetFirstChild(); child && !found; child = child->GetNextSibling())
        if (auto* crumb = dynamic_cast<Crumb*>(child); crumb && crumb->group.Get() == &group) found = crumb;
    bool rebuild = !found;
    if (found)
    {
        // Crumbs below the focused one are kept: going from B to A in Root > A > B leaves B there,
        // unselected, as a way back down. A deleted group among them forces a rebuild.
        bool after = false;
        for (RAZ::Core::Object* child = breadCrumb.GetFirstChild(); child; child = child->GetNextSibling())
        {
            auto* crumb = dynamic_cast<Crumb*>(child);
            if (!crumb) continue;
            crumb->Select(crumb == found);
            if (after && IsDeleted(crumb->GetModule(), root)) rebuild = true;
            if (crumb == found) after = true;
        }
    }
    if (rebuild)
    {
        breadCrumb.Clear();
        // Walks from the focused group up to the root, sending each new piece to the front. For
        // Root > A the children are first arrow, A, then arrow, Root, arrow, A.
        iGroup* current = &group;
        while (current)
        {
            Reference<Crumb> crumb(new (*Strova::Detail::kStandardAllocator) Crumb(*this, *current));
            crumb->SetStyle(*vesk.breadCrumbItem);
            RAZ::SetText(*crumb, GroupLabel(current->GetGroup()));
            RAZ::SetTextClip(*crumb, RAZ::Text::Clip(0));
            Crumb* held = crumb.Get();
            // A plain pointer is enough because the handler belongs to the crumb; a counted
            // reference would make the crumb keep itself alive.
            SetLeftPressHandler(*crumb, [this, held] { OnCrumbClick(*held); });
            Place(*crumb, breadCrumb, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            crumb->SendBottom();
            Reference<Arrow> arrow(new (*Strova::Detail::kStandardAllocator) Arrow());
            arrow->SetStyle(*vesk.breadCrumbArrow);
            Place(*arrow, breadCrumb, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            arrow->SendBottom();
            // The chain ends at a module whose parent is not an Engine::Group, or after one crumb
            // when there is no structure to supply interfaces.
            auto* parent = dynamic_cast<Engine::Group*>(current->GetGroup().GetParent());
            current = parent && structure ? &structure->AquireInterface(*parent) : nullptr;
        }
        // The walk puts an arrow in front of the topmost group too, where nothing precedes it to
        // be separated from.
        if (RAZ::Core::Object* leading = breadCrumb.GetFirstChild()) leading->Detach();
        for (RAZ::Core::Object* child = breadCrumb.GetFirstChild(); child; child = child->GetNextSibling())
            static_cast<RAZ::Object*>(child)->Select(child == breadCrumb.GetLastChild());
    }
    // In BuildLayout this sets the structure bit of builtFlags to the opposite of the wanted one.
    // Step 3 then sees a difference and rebuilds, and step 5 does not return early, so the
    // snapshots panel gets the new group.
    return true;
}

// Clicking an unselected crumb moves the focus to its group; clicking the selected one, which is
// the current group, opens its label for renaming.
void RootViewImpl::OnCrumbClick(RAZ::Object& object)
{
    auto& crumb = static_cast<Crumb&>(object);
    if (!structure) return;
    if (!crumb.CheckState(RAZ::Object::kSelected))
    {
        structure->SetFocus(crumb.GetModule());
        return;
    }
    // The rename callback holds the group rather than the crumb, because a rebuild of the bread
    // crumb can remove the crumb while the editor is open.
    Reference<iGroup> group = crumb.group;
    RAZ::TextEdit& edit =
        BeginRename(crumb, *veskstyles->breadCrumbItemTextEdit, [group](const WText& text) { group->GetGroup().SetLabel(text); });
    edit.EnableAutoFit(true, true, true);
}

// Brings the tree in line with flags, using builtFlags as the record of what stands. It can run
// repeatedly: panels are created only when absent and discarded only when present.
void RootViewImpl::BuildLayout()
{
    if (!structure) return;
    iGroup& group = structure->GetFocus();
    Engine::Group& module = group.GetGroup();
    Engine::Module* focused = group.GetFocus();
    const u16 f = flags;
    const VeskStyles& vesk = *veskstyles;

    // 1. The bread crumb; another group rebuilds the main view.
    if (BuildBreadCrumb(group)) builtFlags = static_cast<u16>((builtFlags & ~kStructure) | (~f & kStructure));

    // 2. The macro panel, above the content.
    if (!(f & kMacros))
    {
        DiscardView(macroView, &macrosButton, kMacroViewKey);
    }
    else
    {
        if (macroView.IsNull())
        {
            macroView = Reference<MacroView, false>(MacroView::Create(*hintFile).Get());
            // State is restored before the panel is placed and enters, so it appears with its
            // earlier settings.
            RestoreView(*macroView, kMacroViewKey);
            Place(*macroView, panelSplit, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            RAZ::Enter(*macroView, 3);
            SetSelected(macrosButton, true);
        }
        macroView->SendBottom();
        // Done on each pass, not only on creation, because the focused group may have changed
        // while the panel stayed open.
        macroView->Bind(module);
    }

    // 3. The navigation bar and the main view.
    if ((f & kStructure) != (builtFlags & kStructure))
    {
        const bool axis = (f & ((f & kStructure) ? kStructureAxis : kRackAxis)) != 0;
        // The bar is emptied and refilled in inline order: add popup, rack, structure button, axis
        // button. Only the rack is new; the others are reused.
        navBar.Detach();
        navBar.Clear();
        Place(addPopup, navBar, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        View& bar = View::CreateRack(*this, group, *vesk.contentTrackBar, false, false);
        Reference<RAZ::Object> held(&bar);
        Place(bar, navBar, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        Place(structureButton, navBar, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        Place(axisButton, navBar, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);

        const bool hadView = !IsNull(*mainView);
        const RAZ::Rect rect = hadView ? mainView->GetRect() : RAZ::Rect();
        if (hadView) mainView->Detach();
        Reference<RAZ::Object> made;
        if (f & kStructure)
            made = View::CreateStructure(*this, group, *vesk.contentStructure, axis ? 15 : 14);
        else
            made = Reference<RAZ::Object>(
                &View::CreateRack(*this, group, axis ? *vesk.contentRack : *vesk.contentStrip, axis, true));
        // Lets go of the old view only after the new one is made. An edit panel parented in the
        // old view lives on through editView and is placed again below.
        mainView = made;

        Place(navBar, content, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        Place(*mainView, content, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        SetSelected(structureButton, (f & kStructure) != 0);
        RAZ::Select(axisButton, axis);
        // The new view has just joined the content after the start page, so the page must be
        // raised again to stay above it.
        if (RAZ::Object* start = FindChildByID(content, kQuickStartKey)) start->SendTop();
        // Gives the new view the old one's rectangle straight away; on the first build there is
        // none to carry over.
        if (hadView) mainView->SetRect(rect);
        // An edit panel over the old view moves to the new one.
        if (!editView.IsNull()) Place(*editView, *mainView, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);

        // Of the two views, the main one takes input and the forwarded key presses, while the rack
        // in the navigation bar has its input switched off.
        if (View* view = FindView(*mainView))
        {
            view->EnableInput(true);
            RAZ::Detail::BeginForwarding(*this, *view, Key("KeyDown"));
        }
        if (View* view = FindView(navBar)) view->EnableInput(false);
    }

    // 4. The multi-component panel, below the content.
    if (!(f & kAutomation))
    {
        DiscardView(automationView, &automationButton, kMultiComponentViewKey);
    }
    else if (automationView.IsNull())
    {
        automationView = Reference<MultiComponentView, false>(
            new (*Strova::Detail::kStandardAllocator) MultiComponentViewImpl(*structure));
        automationView->SetLevelFocus(group);
        RestoreView(*automationView, kMultiComponentViewKey);
        Place(*automationView, panelSplit, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        RAZ::Enter(*automationView, 3);
        SetSelected(automationButton, true);
    }

    // 5.
    if (flags == builtFlags) return;
    // Steps 6 and 7 are reached only when the two words differ, whereas the steps above run on
    // each pass with a structure.
    builtFlags = flags;

    // 6. The snapshots panel, beside the rest.
    if (!(f & kSnapshots))
    {
        DiscardView(snapshotsView, &snapshotsButton, kSnapshotsViewKey);
    }
    else
    {
        if (snapshotsView.IsNull())
        {
            snapshotsView = Reference<SnapshotsView, false>(SnapshotsView::Create(*structure, *hintFile).Get());
            RestoreView(*snapshotsView, kSnapshotsViewKey);
            Place(*snapshotsView, mainSplit, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            RAZ::Enter(*snapshotsView, 11);
            SetSelected(snapshotsButton, true);
        }
        snapshotsView->SetGroup(group);
    }

    // 7. The edit panel over the main view.
    if (!focused || !(f & kEditMode))
    {
        // No button goes with the edit panel here, so null is passed and there is no selected
        // state to clear.
        DiscardView(editView, nullptr, kEditViewKey);
    }
    else
    {
        if (editView.IsNull())
        {
            editView = Reference<EditView, false>(new (*Strova::Detail::kStandardAllocator) EditView(*this));
            RestoreView(*editView, kEditViewKey);
            Place(*editView, *mainView, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
            RAZ::Enter(*editView, 1);
        }
        editView->SendTop();
    }
}

// The page needs four things: the focus on the root, no modules in it, no wires within the patch,
// and no stored byte that turns the page off.
bool RootViewImpl::MayShowQuickStart() const
{
    const Engine::Module* const rootModule = &root;
    if (!structure || &structure->GetFocus().GetGroup() != rootModule) return false;
    if (root.GetFirst()) return false;
    // Only wires of the patch count: the host joins the root's outputs to its own bridge
    // modules, which live outside the root and are there in every hosted empty project.
    const auto wiredInside = [rootModule](const Zove::Core::Pin::PinList& pins) {
        // Climbs from the destination's module through its parents. A wire from a root input
        // straight to a root output counts, since the climb starts at the root itself; one ending
        // in a bridge module outside never meets it.
        for (const Zove::Core::Pin* pin = pins.GetFirst(); pin; pin = pin->GetNext())
            for (const Zove::Core::Pin* destination : pin->GetDestinations())
                for (const Zove::Core::Module* m = &destination->GetModule(); m; m = m->GetParent())
                    if (m == rootModule) return true;
        return false;
    };
    if (wiredInside(root.GetInputs()) || wiredInside(root.GetOutputs())) return false;
    const Strova::Array<u8>* state = QueryBytes(root.GetMetaData(), kQuickStartKey);
    // A missing or empty entry means the page may show. Start stores a single 0 for the empty
    // choice, which clears bit 0 and keeps the page away from then on.
    return !state || state->GetSize() == 0 || ((*state)[0] & 1) != 0;
}

RAZ::Label& RootViewImpl::AddQuickStartItem(RAZ::Object& page, QuickStart kind, WView title, WView description)
{
    const VeskStyles& vesk = *veskstyles;
    auto* item = new (*Strova::Detail::kStandardAllocator) RAZ::Label(description, RAZ::Text::Clip(0));
    Place(*item, page, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    RAZ::SetText(*item, WText(title), Key("Title"));
    item->SetMouseCursor(8);
    item->SetStyle(*vesk.rootViewQuickStartItem);
    SetLeftPressHandler(*item, [this, kind] { Start(kind); });
    item->EnableAutoFit(true, false, true);
    Reference<RAZ::Object> icon(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The hash of the title selects the icon's style among the item style's children, so changing
    // a title's wording also changes the lookup. With no match the icon gets the null style.
    icon->SetStyle(*vesk.rootViewQuickStartItem->QueryChildByID(Key(Strova::Djb2(std::wstring_view(title.data, title.size))), &NullStyle()));
    Place(*icon, *item, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    return *item;
}

void RootViewImpl::AddToFocus(Engine::Module& module)
{
    if (!structure) return;
    Add(structure->GetFocus(), module, (Strova::System::GetModifierKeys() & 1) == 0);
}

// Sets the flags for the chosen start, then adds the matching module to the root. The empty choice
// adds nothing and returns early, so made is set wherever it is dereferenced.
void RootViewImpl::Start(QuickStart kind)
{
    if (!structure) return;
    Reference<Engine::Module> made;
    switch (kind)
    {
    case QuickStart::StartSequence:
        // With both bits clear BuildLayout makes a rack in the strip style; the layer choice sets
        // the rack axis bit and gets the rack style instead.
        flags = static_cast<u16>(flags & ~(kStructure | kRackAxis));
        made = Reference<Engine::Module>(new (*Strova::Detail::kStandardAllocator) Engine::EventPlayer(*network));
        break;
    case QuickStart::StartLayer:
        flags = static_cast<u16>((flags & ~kStructure) | kRackAxis);
        made = Reference<Engine::Module>(new (*Strova::Detail::kStandardAllocator) Engine::KeySplit(*network));
        break;
    case QuickStart::StartEmpty: {
        flags = static_cast<u16>(flags | kStructure | kRackAxis);
        const u8 no = 0;
        StoreBytes(root.GetMetaData(), kQuickStartKey, Strova::ArrayViewOfType<const u8>(&no, 1));
        Update();
        return;
    }
    }
    // The root may already be the focused group with only the axis bit changed, which step 3 would
    // not notice. Forgetting the group makes the next pass rebuild the main view.
    breadCrumbGroup = nullptr;
    iGroup& group = structure->AquireInterface(structure->GetRoot());
    Add(group, *made, (Strova::System::GetModifierKeys() & 1) == 0);
    Update();
}

void RootViewImpl::OnUpdate()
{
    ReleaseDiscarded();
    // 1. Bounce: only with something to bounce.
    if (automationEnabled)
    {
        if (GetTrackLength(root) != 0)
        {
            if (!RAZ::HasEntered(bounceButton)) RAZ::Enter(bounceButton, 3);
        }
        else if (!RAZ::HasExited(bounceButton))
        {
            RAZ::Exit(bounceButton, false);
        }
    }
    // 2. Saved with its samples.
    if (root.IsMonolith())
    {
        // The link test limits insertion and removal to passes where the root's answer has
        // changed.
        if (!embedIndicator.IsLinked()) embedIndicator.InsertAfter(breadCrumb);
    }
    else if (embedIndicator.IsLinked())
    {
        embedIndicator.Detach();
    }
    // 3. Full screen.
    fullScreenButton.Select(HasWindow() && GetWindow().GetDisplayMode() == 2);

    // Lives to the end of the method, so it covers the start page's Enter and Exit below as well
    // as the layout.
    RAZ::AnimationScope still(false);
    BuildLayout();

    // 5. The start page of an empty patch.
    if (structure && &structure->GetFocus().GetGroup() == static_cast<Engine::Group*>(&root))
    {
        RAZ::Object* start = FindChildByID(content, kQuickStartKey);
        if (MayShowQuickStart())
        {
            if (start)
            {
                start->SendTop();
            }
            else
            {
                Reference<RAZ::Object> page(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
                page->SetStyle(*veskstyles->rootViewQuickStart);
                RAZ::SetText(*page, GetDefaultLabel(root));
                RAZ::SetTextClip(*page, RAZ::Text::Clip(0));
                page->SetAxis(true, false, false, false);
                const struct
                {
                    QuickStart kind;
                    const wchar_t* title;
                    const wchar_t* description;
                } items[] = {
                    {QuickStart::StartSequence, L"Sequence", L"Compose loops and multi-track sequences"},
                    {QuickStart::StartLayer, L"Layer", L"Create a keysplit multi-instrument"},
                    {QuickStart::StartEmpty, L"Empty", L"Start with an empty structure"},
                };
                for (const auto& item : items)
                    AddQuickStartItem(*page, item.kind, WView(item.title), WView(item.description));
                Place(*page, content, RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
                // The ID is how later passes find this page; without it each would add another.
                page->SetID(kQuickStartKey);
                RAZ::Enter(*page, 1);
            }
        }
        else if (start)
        {
            // Cleared before the exit starts, so a page still on its way out is no longer found
            // and is neither raised again nor told to leave twice.
            start->SetID(Key());
            RAZ::Exit(*start, true);
            if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(content);
        }
    }
    PurgeEditors();
}
} // namespace Tessaline
