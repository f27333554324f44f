/*
 * Shows a module's snapshots as list items and carries out what the user does with them: capture,
 * recall, reorder, clipboard, export and import. The component that holds the snapshots may not
 * exist yet, so adding, storing and importing enable it first, while recall, removal and
 * duplication stop when nothing is connected. Changes go to the component, and OnRefresh rebuilds
 * the items from what it then holds. Export recalls a snapshot into a group in a scratch network,
 * and import turns a dropped module or project file into a group and takes snapshots from that.
 * Styles, flags, the restore button and the refresh depth are shared with the panel.
 */
#include "app/folders.h"
#include "app/interface/clipboard.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/shell/editor.h"
#include "engine/groups/factory_table.h"
#include "engine/missing_module.h"
#include "zove/ext_in.h"
#include "app/ui/drag_manager.h"
#include "app/views/drag_cache.h"
#include "app/views/panels/snapshots_view_impl.h"
#include "engine/groups/group.h"
#include "engine/groups/root.h"
#include "quib/interface_slot.h"
#include "quib/library.h"
#include "strova/file/path.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/recycler.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/drag_payload.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"
#include "zove/transaction.h"

#include <algorithm>
#include <string>

namespace Tessaline
{
namespace
{
namespace RAZ = Strova::RAZ;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Strova::Detail::kStandardAllocator;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Engine::Snapshots;
using iSnapshots = SnapshotsView::Private::iSnapshots;

constexpr Strova::Key kItemActivate{Strova::u32(0x468154A1u)};
// An index beyond any real snapshot: Paste reads it as a request to append, and BeginStore turns
// it away with its range check.
constexpr u32 kAppend = 0xFFFFFFFFu;
constexpr u8 kEnterFade = 1;

Engine::WText Wide(const std::wstring& text) { return Engine::WText(WView(text.data(), static_cast<u32>(text.size()))); }

Zove::Network& NetworkOf(const Zove::Component& component)
{
    return static_cast<Zove::Network&>(component.GetModule().GetNetwork());
}

// The cast is unchecked, so the component must sit on an Engine::Module; Add and Store test the
// kind of the bound module before they come here.
Engine::Module& OwnerOf(const Zove::Component& component)
{
    return static_cast<Engine::Module&>(component.GetModule());
}

// The action is attached even when the command is disabled, so the item is listed either way. It
// runs on a later mouse down, after the caller has returned, so whatever it captures has to stay
// alive until then.
RAZ::Object& Command(RAZ::Menu& menu, const wchar_t* text, bool enabled, const Strova::FnOfType<void()>& action)
{
    RAZ::Object& item = menu.AddItem(WView(text), RAZ::Text::Clip());
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, action);
    if (!enabled) RAZ::Enable(item, false);
    return item;
}

// Tells only that there are bytes under the snapshot class; whether they decode is found out in
// Paste.
bool ClipboardHoldsSnapshot() { return Quib::GetClipboard(Snapshots::kClassID).GetSize() > 0; }

// The group of a snapshot turned into a file: a project or a group by its extension, a
// project saved by default among the user's projects.
class Project : public Engine::Group
{
public:
    Project(Zove::Network& network, bool project)
        : Engine::Group(network, 0, 0, 0, 0, Engine::kVeskClass), m_project(project)
    {
        if (!project) return;
        // Stored as a function, so the user's folder is looked up when the function is called and
        // not when the group is made.
        Strova::Reference<Strova::Object> folder(new (*kStandardAllocator) Editor::DefaultFolderFn(
            [](Engine::Module&) { return Strova::Array<wchar_t>(GetUserProjectsFolder().GetView()); }));
        OnStoreObject(Strova::Address(Editor::DefaultFolderFn::GetTypeIndex(), Strova::Key("")), std::move(folder));
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override
    {
        return Strova::Array<wchar_t>(m_project ? Engine::Root::kFileExtension : Engine::Group::kFileExtension);
    }

private:
    bool m_project;
};

// Counts the index down while walking the pins: index 2 passes two of them and returns the third.
// The list must not be empty and the index must be below its count, as in the loops of
// ConvertToGroup.
Zove::Core::Pin& PinAt(Zove::Core::Pin::PinList& pins, u32 index)
{
    for (Zove::Core::Pin& pin : pins)
        if (index-- == 0) return pin;
    return *pins.GetFirst();
}

// Pins of one stream class among a module's inputs or outputs.
u8 CountPins(const Zove::Core::Pin::PinList& pins, const Strova::ObjectClass& stream)
{
    u32 count = 0;
    for (const Zove::Core::Pin& pin : pins) count += pin.GetStreamClass().record == &stream ? 1 : 0;
    // Capped because the plain cast would wrap: 256 pins would come out as 0, here they come out
    // as 255.
    return static_cast<u8>(std::min<u32>(count, 0xFF));
}
} // namespace

iSnapshots::iSnapshots(SnapshotsView& panel) : view(&panel)
{
    // The panel reaches the list through this interface: it looks it up right after making the
    // list and sends its commands there.
    Quib::DeclareInterface<SnapshotsView::Interface>(*this, this);
}

void iSnapshots::Connect(iGroup& group) { Bind(group.GetGroup()); }

// Enables the component on the bound module when there is none and connects at once, so that a
// caller can use GetComponent right after a true result. False means there is no component to work
// on, and callers give up without a change.
bool iSnapshots::EnsureComponent()
{
    if (IsConnected()) return true;
    if (!GetModule().IsKindOf(Engine::Module::kObjectType)) return false;
    if (!Owner().EnableComponent2(Snapshots::kClassID, Strova::Key(""))) return false;
    ConnectNow();
    return IsConnected();
}

void iSnapshots::Add()
{
    if (!GetModule().IsKindOf(Engine::Module::kObjectType)) return;
    // Opened before EnsureComponent, so that enabling the component and adding its first snapshot
    // fall into one transaction.
    Zove::Transaction transaction(GetModule(), WView(L"Add Snapshot"));
    if (!EnsureComponent()) return;
    Snapshots& snapshots = GetComponent();
    Snapshot snapshot = Snapshots::MakeSnapshot(OwnerOf(snapshots));
    // The number is the count plus one, so three snapshots give "Snapshot 4". Labels are not
    // unique: with "Snapshot 1" to "Snapshot 3", removing the first and adding again gives a
    // second "Snapshot 3".
    snapshot.label = Wide(L"Snapshot " + std::to_wstring(snapshots.Get().GetSize() + 1));
    snapshots.Add(std::move(snapshot));
}

// Replaces the whole snapshot at the index with a new capture of the module's present state; the
// name is the only thing the caller supplies.
void iSnapshots::Store(u32 index, const Engine::WText& name)
{
    if (!GetModule().IsKindOf(Engine::Module::kObjectType)) return;
    Zove::Transaction transaction(GetModule(), WView(L"Store Snapshot"));
    if (!EnsureComponent()) return;
    Snapshots& snapshots = GetComponent();
    Snapshot snapshot = Snapshots::MakeSnapshot(OwnerOf(snapshots));
    snapshot.label = name;
    snapshots.Set(index, std::move(snapshot));
}

// Opens a text editor over the item, filled with its present text. Committing runs Store, so it
// captures the module's state again as well as setting the name; the other two callbacks leave the
// snapshot as it was.
void iSnapshots::BeginStore(u32 index)
{
    if (!EnsureComponent()) return;
    if (index >= GetComponent().Get().GetSize()) return;
    RAZ::Object* item = nullptr;
    u32 i = 0;
    // Items stand in snapshot order, so the child at position index is the item of that snapshot.
    // If the list holds fewer items than the component has snapshots, item stays null and no
    // editor opens.
    for (Strova::RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling(), ++i)
        if (i == index) item = static_cast<RAZ::Object*>(c);
    if (!item) return;
    const Engine::WText text = RAZ::GetText(*item);
    RAZ::Detail::BeginTextEdit(
        *item, *view->textEditStyle, text.GetView(),
        [this, index](const Strova::Array<wchar_t>& edited) { Store(index, Engine::WText(edited.GetView())); },
        [](const Strova::Array<wchar_t>&) {}, [] {});
}

void iSnapshots::SetLabel(RAZ::Object& item, const Snapshot& snapshot)
{
    RAZ::SetTextClip(item, RAZ::Text::Clip(1));
    RAZ::SetText(item, snapshot.label);
}

// The horizontal list shows numbers in place of names, counted from one: index 0 reads "1".
void iSnapshots::SetLabel(RAZ::Object& item, u32 index) { RAZ::SetText(item, Wide(std::to_wstring(index + 1))); }

void iSnapshots::RemoveSelection(const Selection& selection)
{
    if (!IsConnected()) return;
    Snapshots& snapshots = GetComponent();
    // Keeps the component alive to the end of the method, since disabling it below may drop the
    // module's own reference while it is still in use here.
    Strova::Reference<Strova::Object> held(&snapshots);
    Zove::Transaction transaction(NetworkOf(snapshots), WView(L"Remove Snapshot"));
    // Goes from the last key to the first, so that with ascending keys a removal does not shift
    // those still to come: for keys 1 and 3, removing 3 leaves 1 in place. Keys above 0xFFFF are
    // skipped because the cast would make them name another snapshot, 0x10000 becoming 0.
    for (u32 i = selection.GetSize(); i-- > 0;)
        if (selection.GetKey(i) <= 0xFFFF) snapshots.Remove(static_cast<u16>(selection.GetKey(i)));
    // An empty component is not kept: it is disabled together with the removal of its last
    // snapshot, and EnsureComponent enables one again when it is next needed.
    if (snapshots.Get().GetSize() == 0)
    {
        OwnerOf(snapshots).DisableComponent2(Snapshots::kClassID, Strova::Key(""));
        Update();
    }
}

void iSnapshots::Reorder(u32 from, u32 to)
{
    // Both positions must fit 16 bits, or the casts below would wrap and move the wrong snapshot:
    // 0x10001 would become 1.
    if (!IsConnected() || from > 0xFFFF || to > 0xFFFF) return;
    GetComponent().Reorder(static_cast<u16>(from), static_cast<u16>(to));
    Clear();
}

void iSnapshots::Recall(u32 index)
{
    if (IsConnected() && index <= 0xFFFF) GetComponent().Recall(static_cast<u16>(index));
}

// Puts the encoded snapshot on the clipboard under the snapshots' class, where Paste reads it back
// with the matching decoder. An index out of range leaves the clipboard as it was.
void iSnapshots::Copy(Snapshots& snapshots, u32 index)
{
    const auto all = snapshots.Get();
    if (index >= all.GetSize()) return;
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    all[index].Encode(encoder);
    Quib::SetClipboard(Snapshots::kClassID, bytes.GetView());
}

// Replaces the snapshot at a valid index and appends for any other: with three snapshots, index 1
// overwrites the second and kAppend adds a fourth.
void iSnapshots::Paste(Snapshots& snapshots, u32 index)
{
    const auto bytes = Quib::GetClipboard(Snapshots::kClassID);
    if (bytes.GetSize() == 0) return;
    Zove::Transaction transaction(NetworkOf(snapshots), WView(L"Paste Snapshot"));
    Snapshot snapshot;
    Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
    snapshot.Decode(decoder);
    // Decoding goes into a local snapshot, so bytes that fail to decode leave the component's list
    // untouched.
    if (decoder.HasFailed()) return;
    if (index < snapshots.Get().GetSize())
        snapshots.Set(index, std::move(snapshot));
    else
        snapshots.Add(std::move(snapshot));
}

void iSnapshots::DuplicateSelection(const Selection& selection)
{
    if (!IsConnected()) return;
    Snapshots& snapshots = GetComponent();
    Zove::Transaction transaction(NetworkOf(snapshots), WView(L"Duplicate Snapshot"));
    for (u32 i = 0; i < selection.GetSize(); ++i)
    {
        // Fetched again on each pass, as the Add below changes the list this view was taken from.
        // The copies go to the end in selection order: keys 0 and 2 of three snapshots give new
        // ones at 3 and 4.
        const auto all = snapshots.Get();
        if (selection.GetKey(i) >= all.GetSize()) continue;
        Snapshot copy = all[selection.GetKey(i)];
        snapshots.Add(std::move(copy));
    }
}

void iSnapshots::OnDisconnect() { Clear(); }

void iSnapshots::OnRefresh(Engine::Module&, Snapshots& snapshots)
{
    // A list the panel has replaced may still hear of a change before it goes; the restore
    // button is the panel's one, and belongs to the list it shows.
    if (&view->GetList() != this) return;
    // While the depth is above zero the panel does not recall on a list selection message, so the
    // Select below marks the current snapshot without recalling it. The decrement at the end has
    // to match, and there is no early return in between.
    ++view->refreshDepth;
    const auto all = snapshots.Get();
    const bool vertical = view->IsVertical();
    {
        // Lets the items of the previous refresh be used again; the scope ends before the current
        // item is looked up, so that child positions match snapshot indexes by then.
        RAZ::Detail::Recycler<RAZ::Button> recycler(*this);
        RAZ::Exit(*view->restore, true);
        for (u32 i = 0; i < all.GetSize(); ++i)
        {
            RAZ::Button& item = recycler.Create();
            item.SetStyle(*view->itemStyle);
            item.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            item.SetParent(*this);
            if (vertical)
                SetLabel(item, all[i]);
            else
                SetLabel(item, i);
            item.EnableAutoFit(false, true, true);
            // A reused item may still carry the selection of the snapshot it showed before.
            item.Select(false);
        }
        // The items not reused go here: until then they stand before the reused ones, and the
        // current index would name one of them.
    }
    {
        // Holds the index of the current snapshot and a flag that decides whether the restore
        // button is shown. A negative index, or one past the end, selects nothing and leaves the
        // button away.
        const Snapshots::CurrentIdx currentIdx = snapshots.GetCurrentIdx();
        const Strova::s32 index = Strova::Get<0>(currentIdx);
        if (index >= 0 && u32(index) < all.GetSize())
        {
            Select(u32(index));
            if (Strova::Get<1>(currentIdx))
            {
                RAZ::Object* item = nullptr;
                u32 at = 0;
                for (Strova::RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling(), ++at)
                    if (at == u32(index)) item = static_cast<RAZ::Object*>(c);
                if (item)
                {
                    RAZ::Button& restore = *view->restore;
                    if (vertical)
                        restore.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
                    else
                        restore.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
                    restore.SetParent(*item);
                    RAZ::Enter(restore, kEnterFade);
                    // The handler holds the component itself, so a click still finds it alive if
                    // the list has been replaced meanwhile. It recalls the same snapshot again;
                    // for the right button it returns false, which leaves the click to the panel's
                    // context menu.
                    Strova::Reference<Snapshots> held(&snapshots);
                    RAZ::SetEventHandler(restore, RAZ::Keys::kMouseDown,
                                         [held, index](RAZ::Object&, RAZ::Msg& message)
                                         {
                                             if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
                                             held->Recall(static_cast<u16>(index));
                                             return true;
                                         });
                }
            }
        }
    }
    --view->refreshDepth;
}

bool iSnapshots::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The list also activates its only selected item when a plain click is released; here
    // that click is a click on the current snapshot, and only a double click or the
    // activation key renames.
    static bool releasing = false;
    // Consumed in both axes, so the base list does not get it, but only the vertical list opens
    // the editor, since its items show names. A message without an index yields kAppend, which
    // BeginStore refuses.
    if (message.key == kItemActivate)
    {
        if (view->IsVertical() && !releasing) BeginStore(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, kAppend));
        return true;
    }
    if (message.key != RAZ::Keys::kMouseUp) return RAZ::List::OnMessage(source, message);
    // An activation sent while the base handles the release comes back into this method and finds
    // the flag set, so it is swallowed. The flag is cleared as soon as the base returns.
    releasing = true;
    const bool handled = RAZ::List::OnMessage(source, message);
    releasing = false;
    return handled;
}

void iSnapshots::PopulateItemMenu(u32 index, RAZ::Menu& menu)
{
    if (!IsConnected()) return;
    // Taken when the menu opens and captured by value: Remove and Duplicate act on what was
    // selected then, even if the selection changes before the command is chosen.
    Selection selection;
    OnGetSelection(selection);
    const bool one = selection.GetSize() == 1;
    // The commands hold the list, as the panel may replace it while the menu is open. They test
    // the connection again when run, here or in the method they call, because it may have ended
    // since.
    Strova::Reference<iSnapshots> self(this);
    // Without room for a name editor, the horizontal list stores at once under the label the
    // snapshot already has.
    Command(menu, L"Store", one,
            [self, index]
            {
                if (self->view->IsVertical())
                    self->BeginStore(index);
                else if (self->IsConnected() && index < self->GetComponent().Get().GetSize())
                    self->Store(index, self->GetComponent().Get()[index].label);
            });
    Command(menu, L"Remove", true, [self, selection] { self->RemoveSelection(selection); });
    menu.AddSeparator();
    Command(menu, L"Copy", one, [self, index] { if (self->IsConnected()) Copy(self->GetComponent(), index); });
    Command(menu, L"Paste", one && ClipboardHoldsSnapshot(),
            [self, index] { if (self->IsConnected()) Paste(self->GetComponent(), index); });
    Command(menu, L"Duplicate", true, [self, selection] { self->DuplicateSelection(selection); });
    menu.AddSeparator();
    Command(menu, L"Copy As Group", one, [self, index] { if (self->IsConnected()) CopyAsGroup(self->GetComponent(), index); });
    Command(menu, L"Export As Project", one,
            [self, index] { if (self->IsConnected()) ExportAsGroup(*self, self->GetComponent(), index, true); });
}

// The menu for a click outside the items; with no item to replace, Paste appends.
void iSnapshots::PopulateMenu(RAZ::Menu& menu)
{
    if (!IsConnected()) return;
    Strova::Reference<iSnapshots> self(this);
    Command(menu, L"Paste", ClipboardHoldsSnapshot(),
            [self] { if (self->IsConnected()) Paste(self->GetComponent(), kAppend); });
}

void iSnapshots::PopulateOptionsMenu(RAZ::Menu& menu)
{
    SnapshotsView* panel = view;
    // Track Focus belongs to the panel, so it is offered without a component too. Toggling it
    // needs the Update, which makes a new list and connects it to the other group.
    Strova::Reference<SnapshotsView> held(panel);
    RAZ::Object& focus = RAZ::AddMenuOption(menu, WView(L"Track Focus"), (panel->flags & SnapshotsView::kTrackFocus) != 0);
    RAZ::SetEventHandlerVoid(focus, RAZ::Keys::kMouseDown,
                             [held]
                             {
                                 held->flags ^= SnapshotsView::kTrackFocus;
                                 held->Update();
                             });
    if (!IsConnected()) return;
    Strova::Reference<Snapshots> snapshots(&GetComponent());
    // Read once for both the check mark and the command, so a click sets the opposite of what the
    // menu showed.
    const bool enabled = snapshots->ProgramChangeEnabled();
    RAZ::Object& program = RAZ::AddMenuOption(menu, WView(L"Program Change"), enabled);
    RAZ::SetEventHandlerVoid(program, RAZ::Keys::kMouseDown, [snapshots, enabled] { snapshots->EnableProgramChange(!enabled); });
}

// -- snapshots as groups --

Engine::Group& iSnapshots::ConvertToGroup(Snapshots& snapshots, u32 index, bool project,
                                          Strova::Reference<Zove::Network, false>& scratch)
{
    // The index must be in range; both callers check it first. The returned group lives in the
    // scratch network, so it may be used only while the caller holds scratch.
    Zove::Network& source = NetworkOf(snapshots);
    scratch = new (*kStandardAllocator) Zove::Network(source.GetResourcePool());
    // The scratch network makes modules from the same table as the source.
    Strova::Reference<Strova::Object> table(&Engine::AquireModuleFactory(source));
    scratch->GetRoot().OnStoreObject(Strova::Address(Engine::ModuleFactory::GetTypeIndex(), Strova::Key("")),
                                     std::move(table));
    Zove::Core::Access& access = scratch->GetRoot().GetOwnAccess();
    auto* input = new (*kStandardAllocator) Engine::Detail::ModuleComponent<Zove::ExtIn>(*scratch);
    input->Attach(access);
    auto* group = new (*kStandardAllocator) Project(*scratch, project);
    group->Attach(access);
    const Snapshot& snapshot = snapshots.Get()[index];
    Snapshots::Recall(snapshot, *group);
    // After the recall, which brings the label of the module the snapshot was taken of.
    group->SetLabel(snapshot.label);
    // Pins nothing inside uses go, from the last.
    for (u32 i = group->GetInputs().GetCount(); i-- > 0;)
        if (PinAt(group->GetInputs(), i).GetDestinations().GetSize() == 0) group->RemoveInput(i);
    // An input goes when it has no destination, an output when it has no source. Counting down
    // keeps the remaining indexes valid: after output 3 is removed, outputs 0 to 2 are still where
    // they were.
    for (u32 i = group->GetOutputs().GetCount(); i-- > 0;)
        if (PinAt(group->GetOutputs(), i).GetSource() == nullptr) group->RemoveOutput(i);
    return *group;
}

void iSnapshots::CopyAsGroup(Snapshots& snapshots, u32 index)
{
    if (index >= snapshots.Get().GetSize()) return;
    Strova::Reference<Zove::Network, false> scratch;
    Tessaline::Copy(ConvertToGroup(snapshots, index, false, scratch));
}

void iSnapshots::ExportAsGroup(RAZ::Object& view, Snapshots& snapshots, u32 index, bool project)
{
    if (index >= snapshots.Get().GetSize()) return;
    // Keeps the network, and with it the group, until the method returns.
    Strova::Reference<Zove::Network, false> scratch;
    Engine::Group& group = ConvertToGroup(snapshots, index, project, scratch);
    const Strova::Array<wchar_t> extension = group.OnGetFileExtension();
    ExportAs(group, WView(project ? L"Save As Project" : L"Save As Group"), extension.GetView(),
             [&group, &view](WView path) {
                 const bool saved = group.Save(path, false);
                 if (!saved) SayNotSaved(view, path);
                 return saved;
             });
}

// -- imports --

Engine::Group& iSnapshots::ModuleToGroup(Snapshots& snapshots, Engine::Module& module)
{
    // A group is taken as it is, with no copy; any other module is cloned into a new group, so the
    // dragged one stays where it was.
    if (module.IsKindOf(Engine::Group::kObjectType)) return static_cast<Engine::Group&>(module);
    const Zove::Core::Module& owner = snapshots.GetModule();
    auto larger = [](u8 a, u8 b) { return std::max(a, b); };
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    // For each kind of pin the wrapper gets the larger of the two counts: an owner with one stereo
    // input and a module with two give a group with two.
    const u8 eventIn = larger(CountPins(owner.GetInputs(), events), CountPins(module.GetInputs(), events));
    const u8 eventOut = larger(CountPins(owner.GetOutputs(), events), CountPins(module.GetOutputs(), events));
    const u8 audioIn = larger(CountPins(owner.GetInputs(), stereo), CountPins(module.GetInputs(), stereo));
    const u8 audioOut = larger(CountPins(owner.GetOutputs(), stereo), CountPins(module.GetOutputs(), stereo));
    Zove::Network& network = static_cast<Zove::Network&>(module.GetNetwork());
    Zove::Transaction transaction(network);
    auto* group = new (*kStandardAllocator) Engine::Group(network, eventIn, eventOut, audioIn, audioOut, Engine::kVeskClass);
    group->Reset();
    group->SetLabel(Tessaline::GetLabel(module, WView(L"")));
    if (iStructure* structure = iStructure::Aquire(network))
        Tessaline::Add(structure->AquireInterface(*group), Detail::Clone(module), true);
    return *group;
}

// Brings over the group's own snapshots and then, if none of them has the same checksum, its
// present state. A group with three snapshots adds three when its state equals one of them and
// four otherwise; a group without any adds one.
void iSnapshots::ImportGroup(Snapshots& snapshots, Engine::Group& group)
{
    Snapshot capture = Snapshots::MakeSnapshot(group);
    bool matched = false;
    if (Snapshots* own = Find(group))
    {
        const auto theirs = own->Get();
        for (u32 i = 0; i < theirs.GetSize(); ++i)
        {
            matched = matched || theirs[i].checksum == capture.checksum;
            Snapshot copy = theirs[i];
            snapshots.Add(std::move(copy));
        }
    }
    if (matched) return;
    capture.label = Tessaline::GetLabel(group, WView(L""));
    snapshots.Add(std::move(capture));
}

// The module a drag in progress would drop on the patch of the bound module.
Engine::Module* PreparedModule(Zove::Module& bound)
{
    if (!bound.IsKindOf(Engine::Module::kObjectType)) return nullptr;
    return GetDragModule(static_cast<Zove::Network&>(bound.GetNetwork()));
}

// Accepts a module being dragged, or files as soon as one of them is a project, even when others
// in the same drag are not.
bool iSnapshots::OnDragOverX(RAZ::Object& source)
{
    if (PreparedModule(GetModule())) return true;
    if (auto* paths = RAZ::GetDragPayload<DragFilesPayload>(source))
        for (const auto& path : paths->GetValue())
            if (Strova::File::CheckExtension(path.GetView(), Engine::Root::kFileExtension)) return true;
    return false;
}

bool iSnapshots::OnDragDropX(RAZ::Object& source)
{
    if (!GetModule().IsKindOf(Engine::Module::kObjectType)) return false;
    // Covers both the enabling of the component and the snapshots added to it.
    Zove::Transaction transaction(GetModule(), WView(L"Import Snapshot"));
    if (!EnsureComponent()) return false;
    Snapshots& snapshots = GetComponent();
    if (Engine::Module* dragged = PreparedModule(GetModule()))
    {
        // Holds the group while ImportGroup reads it; one newly made by ModuleToGroup serves only
        // for the import.
        Strova::Reference<Engine::Module> group(&ModuleToGroup(snapshots, *dragged));
        ImportGroup(snapshots, static_cast<Engine::Group&>(*group));
        return true;
    }
    auto* paths = RAZ::GetDragPayload<DragFilesPayload>(source);
    if (!paths) return false;
    // Takes the first project file and stops: of a text file and two projects, only the first
    // project is imported.
    for (const auto& path : paths->GetValue())
    {
        if (!Strova::File::CheckExtension(path.GetView(), Engine::Root::kFileExtension)) continue;
        // Starts without pins and is filled by Open; it is only a source to read snapshots from
        // and is let go once they are copied.
        Strova::Reference<Engine::Group> group(new (*kStandardAllocator) Engine::Group(
            snapshots.GetModule().GetNetwork(), 0, 0, 0, 0, Engine::kVeskClass));
        // A file that does not open imports nothing.
        if (!group->Open(path.GetView())) return false;
        ImportGroup(snapshots, *group);
        return true;
    }
    return false;
}
} // namespace Tessaline
