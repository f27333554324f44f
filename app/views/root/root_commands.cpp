// The root view's commands: keys, its buttons' clicks, drops on the empty parts of the window,
// editors' focus requests, the parameter menu's macro and script entries, the file menu's
// group commands, the module views' messages, and files opened into the focused track.
#include "app/folders.h"
#include "app/interface/graph_queries.h"
#include "app/interface/import.h"
#include "app/interface/insertion.h"
#include "app/interface/scripts.h"
#include "app/interface/structure.h"
#include "app/services.h"
#include "app/ui/control.h"
#include "app/ui/modules/context_browser.h"
#include "app/views/freeze/freeze_dialog.h"
#include "app/views/root_view_impl.h"
#include "app/views/view_impl.h"
#include "engine/groups/root.h"
#include "engine/module.h"
#include "engine/players/event_player.h"
#include "engine/players/midi_file.h"
#include "engine/script/strova_vm.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/log.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <set>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Address;
using Strova::Key;
using Strova::Reference;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// Reads the keyboard as it is now, not the modifiers a message carried. Callers that add a module
// pass the negated result to Add, so holding the key flips that call's last argument.
bool FirstModifierHeld() { return (Strova::System::GetModifierKeys() & 1) != 0; }

Zove::Module* ModuleArgument(const RAZ::Msg& message)
{
    return RAZ::FindObjectArgument<Zove::Module>(message, Key("module"));
}

// A null argument gives null, so AsEngine(ModuleArgument(message)) needs a single test for both a
// message without a module and a module of another kind.
Engine::Module* AsEngine(Zove::Module* module) { return dynamic_cast<Engine::Module*>(module); }

bool IsDirectChild(const Zove::Core::Module& module, const Engine::Group& group)
{
    // The cast brings both sides to the same base, so the comparison is one of identity. A module
    // nested deeper, inside a subgroup of the group, does not count.
    return module.GetParent() == static_cast<const Zove::Core::Module*>(&group);
}

void OnItem(RAZ::Object& item, const Strova::FnOfType<void()>& function)
{
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, function);
}

// The group file mode on the root module's store, for the shell's dialogs.
void SetGroupFileMode(Engine::Root& root, bool on)
{
    // The type index and the key together name the entry, so storing and removing must use this
    // same address.
    const Address address(Strova::ObjectOf<bool>::GetTypeIndex(), Engine::Root::kImportExportGroup);
    if (on)
    {
        Reference<Strova::Object> flag(new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<bool>(true));
        root.OnStoreObject(address, std::move(flag));
    }
    else
    {
        // Off is the absence of the entry; a stored false is never written.
        root.OnRemoveObject(address);
    }
}

// Runs the dialog with the group file mode on and the shell's own start folder.
void WithGroupFiles(RootView& view, const Strova::FnOfType<void()>& dialog)
{
    // The cast is unchecked: the view passed in must show an Engine::Root.
    auto& root = static_cast<Engine::Root&>(view.GetModule());
    const Address folder(Editor::DefaultFolderFn::GetTypeIndex(), Key());
    Strova::Object* kept = nullptr;
    root.OnQueryObject(folder, kept);
    // Taken before the removal below, so the folder object outlives its time out of the store. It
    // stays null when no folder was stored.
    Reference<Strova::Object, false> held(kept);
    root.OnRemoveObject(folder);
    SetGroupFileMode(root, true);
    // The destructor does the undoing, so the mode and the folder are put back even when the
    // dialog leaves by an exception. It refers to held, which must therefore be declared before
    // restore and be destroyed after it.
    struct Restore
    {
        Engine::Root& root;
        Address folder;
        Reference<Strova::Object, false>& held;
        ~Restore()
        {
            SetGroupFileMode(root, false);
            if (!held.IsNull()) root.OnStoreObject(folder, Reference<Strova::Object>(held.Get()));
        }
    } restore{root, folder, held};
    dialog();
}

// The n-th output pin of a module, counting from 0.
Zove::Core::Pin* OutputPin(Zove::Module& module, u32 index)
{
    // The index counts down to 0 along the list: for index 2 the tests see 2, 1 and 0, and the
    // third pin is returned. An index past the last pin gives null.
    for (Zove::Core::Pin* pin = module.GetOutputs().GetFirst(); pin; pin = pin->GetNext())
        if (index-- == 0) return pin;
    return nullptr;
}
} // namespace

// -- the track walks --

namespace LoadLogic
{
// Depth first, the track itself before its children, and the branches with all that hangs below
// them before the merged tracks. The first track for which fn returns true ends the walk, so fn
// must return false only when the next track should still be tried.
bool TryDown(iTrack& track, const TrackFn& fn)
{
    if (fn(track)) return true;
    for (iTrack::Container* list : {&track.GetBranches(), &track.GetMerged()})
    {
        // A copy: a successful edit may change the lists.
        const std::vector<Reference<iTrack>> children = list->tracks;
        for (const Reference<iTrack>& child : children)
            if (TryDown(*child, fn)) return true;
    }
    return false;
}

// Follows parents only: the track, its parent, the parent's parent, up to a track without one.
// Siblings on the way are not tried, and true again ends the walk.
bool TryUp(iTrack& track, const TrackFn& fn)
{
    if (fn(track)) return true;
    iTrack* parent = track.GetParent();
    return parent && TryUp(*parent, fn);
}

// One step of a walk: puts the module in place of the track's module when both have the same
// category, and otherwise inserts it after that one. False, for a track without a module or an
// edit that is refused, sends the walk on to the next track.
bool OpenModule(iTrack& track, Engine::Module& module)
{
    Engine::Module* old = track.GetModule();
    if (!old) return false;
    iGroup& group = track.GetGroup();
    // The category the module answers, not the one its pins suggest: an effect with a MIDI
    // input has event in and stereo out like an instrument, yet goes in after one.
    if (Detail::GetCategoryWired(*old) == Detail::GetCategoryWired(module))
    {
        // A refused replacement does not fall through to the insertion below: two modules of one
        // category are never chained here.
        if (!CanReplace(*old, module, true)) return false;
        Replace(group, *old, module);
        return true;
    }
    if (!CanInsert(group.GetGroup(), *old, module, true)) return false;
    Insert(group, *old, module, true);
    return true;
}

// One step of a walk: offers the file to the module already on the track and builds nothing new.
// True means the module or its editor took the file.
bool OpenPreset(iTrack& track, RootView& view, WView path)
{
    Engine::Module* module = track.GetModule();
    if (module)
    {
        // The edit panel shows the module with an editor of its own, over the cached one: the
        // file goes to the editor its user works in, whose focus and selection it acts on.
        Editor* editor = nullptr;
        // The panel's editor counts only while the panel shows this very module; otherwise the
        // cached editor is looked up below.
        if (auto* root = dynamic_cast<RootViewImpl*>(&view))
            if (!root->editView.IsNull() && root->editView->frame.module == module)
                editor = root->editView->frame.editor.Get();
        if (!editor)
            if (Reference<Editor>* cached = view.SearchEditor(*module); cached && !cached->IsNull())
                editor = cached->Get();
        // The editor comes first and the module itself is asked only if there is no editor or it
        // refuses, so a file is not opened twice.
        if ((editor && editor->Open(path)) || module->Open(path))
        {
            // The walk may have ended on a track other than the focused one, so the focus follows
            // the file to the module that took it.
            track.GetGroup().SetFocus(*module);
            return true;
        }
    }
    // The failure a module left while trying; the last attempt's stays for the shell.
    view.network->GetNextMessage();
    return false;
}
} // namespace LoadLogic

// -- the group commands --

void RootViewImpl::ImportFromGroup(RootView& view)
{
    // Done before the dialog, because OnOpen puts files into whichever group has the focus: the
    // import is to land in the root group.
    if (view.structure) view.structure->SetFocus(static_cast<Engine::Root&>(view.GetModule()));
    WithGroupFiles(view, [&view] { view.Open(); });
}

void RootViewImpl::ExportToGroup(RootView& view)
{
    // The group file is a copy: the project keeps its own file, name and unsaved edits.
    Zove::Module& root = view.GetModule();
    // Copies, not references: SaveAs may change all three, and the values from before it are
    // compared and restored below. If none of them differs afterwards, RestoreFile is not called.
    const WText file = root.GetFileName();
    const bool monolith = root.IsMonolith();
    const u32 edits = root.GetEditCount();
    WithGroupFiles(view, [&view] { view.SaveAs(Editor::kSaveAlone); });
    if (root.GetFileName() != file || root.IsMonolith() != monolith || root.GetEditCount() != edits)
        root.RestoreFile(file.GetView(), monolith, edits);
}

// Searches upstream from the module's event inputs, depth first, and returns the first player met
// on the way, or null. The module itself is not tested, only the sources that feed it; with
// several players, the order of the input pins decides.
Engine::Module* RootViewImpl::AquireEventPlayer(iGroup& group, Zove::Module& module)
{
    // Event connections may form cycles: every module is visited once.
    std::set<const Zove::Core::Module*> visited;
    struct Recurse
    {
        static Engine::Module* Call(std::set<const Zove::Core::Module*>& seen, Zove::Core::Module& at)
        {
            // insert reports false in second for a module already seen, which ends this path and
            // so breaks a cycle.
            if (!seen.insert(&at).second) return nullptr;
            for (Zove::Core::Pin* pin = at.GetInputs().GetFirst(); pin; pin = pin->GetNext())
            {
                // Pins of other stream kinds and unconnected pins lead nowhere; the source must be
                // known to exist before the next line follows it.
                if (pin->GetStreamClass().record != &Zove::EventStream::kObjectType || !pin->GetSource()) continue;
                Zove::Core::Module& source = pin->GetSource()->GetModule();
                if (auto* player = dynamic_cast<Engine::EventPlayer*>(&source)) return player;
                if (Engine::Module* found = Call(seen, source)) return found;
            }
            return nullptr;
        }
    };
    (void)group;
    return Recurse::Call(visited, module);
}

// -- files --

void RootViewImpl::OnGetSupportedFileTypes(FileTypes& types) const
{
    types.Push(root.OnGetFileExtension());
    for (const auto& entry : AquireImporters(*network).GetValue()) types.Push(WText(entry.key));
}

// Tries the file from the least to the greatest change: as a preset for the focused track and
// those below it, then for its parents, then as a new module replacing or following one of the
// same tracks in the same order, and last as a plain addition to the group. False leaves the file
// to the caller.
bool RootViewImpl::OnOpen(WView path)
{
    // The root's own file type is a whole project, not something for a track.
    if (Strova::File::CheckExtension(path, root.OnGetFileExtension().GetView())) return false;
    if (!structure) return false;
    iGroup& group = structure->GetFocus();
    Engine::Module* focused = group.GetFocus();
    if (!focused)
    {
        Reference<Engine::Module, false> made = CreateModule(*network, path);
        if (!made.IsNull()) Add(group, *made, !FirstModifierHeld());
        return true;
    }
    // Refreshed first, so that GetTrack looks the module up in current tracks.
    group.Refresh();
    iTrack* track = group.GetTrack(*focused);
    if (!track)
    {
        Strova::Debug::Print(RAZ::log, "no track for focus");
        return false;
    }
    // The upward walks start at the parent, since the downward ones have already tried the focused
    // track itself.
    iTrack* parent = track->GetParent();
    const LoadLogic::TrackFn preset = [this, path](iTrack& t) { return LoadLogic::OpenPreset(t, *this, path); };
    if (LoadLogic::TryDown(*track, preset)) return true;
    if (parent && LoadLogic::TryUp(*parent, preset)) return true;
    // Created only after every preset attempt has failed. The reference keeps the new module alive
    // through the walks below, whose function holds it merely by reference.
    Reference<Engine::Module, false> made = CreateModule(*network, path);
    // A file its importer could not read replaces nothing; the importer's reason is the one
    // the shell shows, not the root's own attempt at the file.
    if (made.IsNull()) return IsImportable(*network, path);
    Engine::Module& module = *made;
    const LoadLogic::TrackFn open = [&module](iTrack& t) { return LoadLogic::OpenModule(t, module); };
    if (LoadLogic::TryDown(*track, open)) return true;
    if (parent && LoadLogic::TryUp(*parent, open)) return true;
    Add(group, module, !FirstModifierHeld());
    return true;
}

// -- messages --

bool RootViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The tests below run in order and the first that fits decides. True means the message is
    // handled here; passOn hands it to the base class and returns its answer.
    const Key key = message.key;
    auto passOn = [&] { return Editor::OnMessage(source, message); };
    Engine::Module* dragged = nullptr;
    if (key == RAZ::Keys::kDragOver || key == RAZ::Keys::kDragDrop || key == kDropQuery)
    {
        // The main window shows no patch editor: the drag is then this network's own.
        dragged = HasWindow() ? GetDragModule(GetWindow()) : nullptr;
        if (!dragged) dragged = GetDragModule(*network);
    }

    // 1-2. Drags of modules.
    if (key == RAZ::Keys::kDragOver) return dragged ? true : passOn();
    if (key == RAZ::Keys::kDragDrop)
    {
        if (!dragged) return passOn();
        AddToFocus(*dragged);
        return true;
    }

    // 3. The header's buttons, on a left click; a right click passes on.
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2) return passOn();
        // Opening the freeze dialog does not consume the click, which still reaches passOn below;
        // the full screen button returns at once.
        if (&source == &bounceButton && structure && HasWindow())
            FreezeDialog::Show(GetWindow(), structure->AquireInterface(root));
        else if (&source == &fullScreenButton)
        {
            if (HasWindow()) RAZ::ToggleFullScreen(GetWindow());
            Update();
            return true;
        }
        return passOn();
    }

    // 4. Keys.
    if (const Strova::System::KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown))
    {
        // A message without modifiers reads as none held.
        const u8 held = RAZ::ReadArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers, Strova::Flags<u8>()).value;
        // Key and modifiers share one number, so the switch below matches exact combinations: Tab
        // with bit 14 set is handled, while Tab alone or with a further modifier passes on.
        const u32 packed = ViewImpl::PackKey(code, held);
        // "+" is typed with Shift on most layouts.
        const u32 unshifted = packed & ~(1u << 13);
        if (unshifted == Strova::System::kKeyPlus || unshifted == Strova::System::kKeyEquals)
        {
            addPopup.behaviour->Open();
            return true;
        }
        // Meant for the editor the user points at (a zone map's selection), not for the module
        // it edits, wherever the keyboard focus is.
        if (!editView.IsNull() && editView->TakeDeleteKey(message)) return true;
        switch (packed)
        {
        case Strova::System::kKeyF1 + 4:
            PurgeEditors();
            return true;
        case Strova::System::kKeyTab | 1u << 14:
            EnableEditMode(false);
            // Flips the one bit and leaves the other panels' flags alone. The layout is built from
            // the flags, so they must change before BuildLayout.
            flags = static_cast<u16>(flags ^ kStructure);
            BuildLayout();
            if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(*this);
            return true;
        default:
            return passOn();
        }
    }

    // 5. By type.
    if (key == Key("RequestFocus"))
    {
        auto* editor = dynamic_cast<Editor*>(&source);
        if (!editor) return passOn();
        // Only a module directly in the focused group can take that group's focus. Requests from
        // editors of other modules count as handled but move nothing.
        if (structure && IsDirectChild(editor->GetModule(), structure->GetFocus().GetGroup()))
            structure->GetFocus().SetFocus(editor->GetModule());
        return true;
    }
    if (key == Key(Editor::PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        if (!menu || RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) != kFileContext) return passOn();
        PopulateFileMenu(*menu);
        menu->AddSeparator();
        OnItem(menu->AddItem(WView(L"Import Group"), RAZ::Text::Clip(0)), [this] { ImportFromGroup(*this); });
        OnItem(menu->AddItem(WView(L"Export Group"), RAZ::Text::Clip(0)), [this] { ExportToGroup(*this); });
        return true;
    }
    if (key == Key(ControlPopulateMenu::kMessageKey))
    {
        Control* control = RAZ::FindObjectArgument<Control>(message, Key("control"));
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        if (!control || !menu || !control->IsBound()) return passOn();
        // The entries' functions run later, when an item is picked, so each copies this reference
        // and the index instead of relying on the control.
        Reference<Zove::Param::Component> set(&control->GetComponent());
        const u32 index = control->GetIndex();
        Zove::Module& owner = set->GetModule();
        if (breadCrumbGroup && owner.GetParent() == static_cast<const Zove::Core::Module*>(breadCrumbGroup))
        {
            OnItem(menu->AddItem(WView(L"Assign Macro"), RAZ::Text::Clip(0)), [this, set, index] {
                // The flag and the layout come first, because macroView may not exist until its
                // panel is shown; it is tested again afterwards.
                flags = static_cast<u16>(flags | kMacros);
                BuildLayout();
                if (!macroView.IsNull()) macroView->Assign(*set, index);
            });
        }
        if (automationEnabled)
        {
            menu->AddSeparator();
            const Reference<ScriptList> scripts =
                GetScriptsOfType(Engine::StrovaVM::GetContentPath(), Key("parameter"));
            for (const ScriptInfo& script : scripts->GetValue())
            {
                // Scripts without a text under this key get no entry. The text is the entry's
                // label, and the same key is the function invoked when it is picked.
                const WText* text = script.texts.SearchValue(kScriptMenuFunction);
                if (!text) continue;
                // A copy for the closure, which outlives both the loop and the script list.
                const WText path = script.path;
                OnItem(menu->AddItem(text->GetView(), RAZ::Text::Clip(0)), [this, set, index, path] {
                    flags = static_cast<u16>(flags | kAutomation);
                    BuildLayout();
                    auto* module = AsEngine(&set->GetModule());
                    if (!module || !structure) return;
                    if (IsDirectChild(*module, structure->GetFocus().GetGroup())) structure->GetFocus().SetFocus(*module);
                    Engine::StrovaVM* vm = nullptr;
                    // Looks for a machine on the module that already runs this program, so picking
                    // the entry again reuses it; a new one is made only when none matches.
                    for (Zove::Component& component : module->GetComponents())
                        if (auto* script = dynamic_cast<Engine::StrovaVM*>(&component);
                            script && script->GetProgram().GetView() == path.GetView())
                            vm = script;
                    if (!vm) vm = InstantiateScript(*module, path.GetView());
                    if (!vm) return;
                    Strova::Data::Dynamic arguments;
                    Strova::Data::Detail::Setter<const u32>::Store(arguments, Key("component"), set->GetKey().value);
                    // The script gets the parameter's key from the component's storage, not its
                    // position.
                    Strova::Data::Detail::Setter<const u32>::Store(arguments, Key("parameter"), set->GetStorage().keys[index].value);
                    vm->opInvoke(kScriptMenuFunction, arguments);
                });
            }
        }
        return true;
    }
    // A drop is accepted only while a module is being dragged, and not over the root view's own
    // surface.
    if (key == kDropQuery) return dragged != nullptr && &source != this;
    if (key == Key("OpenModule"))
    {
        Engine::Module* module = AsEngine(ModuleArgument(message));
        if (!module || !structure) return passOn();
        iGroup& group = structure->GetFocus();
        Engine::Module* focused = group.GetFocus();
        if (!focused)
        {
            Add(group, *module, !FirstModifierHeld());
            return true;
        }
        group.Refresh();
        iTrack* track = group.GetTrack(*focused);
        const LoadLogic::TrackFn open = [module](iTrack& t) { return LoadLogic::OpenModule(t, *module); };
        // The same walks as in OnOpen, without the preset attempts, as the module already exists.
        // The plain addition below catches a missing track and a refusal by every track tried.
        if (track && LoadLogic::TryDown(*track, open)) return true;
        if (track && track->GetParent() && LoadLogic::TryUp(*track->GetParent(), open)) return true;
        Add(group, *module, !FirstModifierHeld());
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source != &addPopup || !structure) return passOn();
        iGroup& group = structure->GetFocus();
        Engine::Module* focused = group.GetFocus();
        iTrack* track = nullptr;
        // The menu for a track needs a focused module and a hidden structure view. In every other
        // case, also when the module has no track, track stays null and the general menu is
        // filled.
        if (!(flags & kStructure) && focused)
        {
            group.Refresh();
            track = group.GetTrack(*focused);
        }
        if (track)
            PopulateContextBrowserForTrack(*menu, *track);
        else
            PopulateContextBrowserForAdd(*menu, group);
        return true;
    }
    if (key == Key("SelectOutput"))
    {
        Zove::Module* module = ModuleArgument(message);
        if (!module || !structure) return true;
        iGroup& group = structure->GetFocus();
        if (!IsDirectChild(*module, group.GetGroup())) return true;
        group.Refresh();
        iTrack* track = group.GetTrack(*module);
        Zove::Core::Pin* output = OutputPin(*module, RAZ::ReadArgument<u32>(message, Key("index"), 0));
        if (!track || !output) return true;
        // Finds the branch fed by the chosen output: for index 1, the one whose first module has
        // its first input connected to the second output pin. With no such branch the focused
        // child stays as it was.
        for (const Reference<iTrack>& child : track->GetBranches().tracks)
        {
            Engine::Module* first = child->GetModule();
            Zove::Core::Pin* input = first ? first->GetInputs().GetFirst() : nullptr;
            if (input && input->GetSource() == output)
            {
                track->SetFocusedChild(*child);
                break;
            }
        }
        return true;
    }
    if (key == Key("ExportMidi"))
    {
        Engine::Module* module = AsEngine(ModuleArgument(message));
        if (!module || !structure) return passOn();
        // Lives until this branch returns, so inserting a player and importing the notes fall
        // within one transaction.
        Zove::Transaction transaction(*network, WView(L"Export to EventPlayer"));
        MidiSequence sequence;
        module->OnGetProperty2(
            Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<MidiSequence>::value), Key()), &sequence);
        // Tested before a player is looked for or made, so a module without notes leaves the group
        // unchanged.
        if (sequence.GetSize() == 0) return true;
        iGroup& group = structure->GetFocus();
        Engine::Module* player = AquireEventPlayer(group, *module);
        if (!player)
        {
            Zove::Core::Pin* input = FindPin(*module, false, Zove::EventStream::kObjectType, kAny);
            if (!input) return true;
            auto* made = new (*Strova::Detail::kStandardAllocator) Engine::EventPlayer(module->GetNetwork());
            // Keeps the new player alive through the insertion and the import that follows.
            Reference<Engine::Module> held(made);
            Tessaline::InsertBefore(group, *input, *made);
            player = made;
        }
        // The cast holds because the player was either found by a dynamic_cast to EventPlayer or
        // made as one just above.
        static_cast<Engine::EventPlayer*>(player)->ImportMidiSequence(sequence);
        return true;
    }
    return passOn();
}
} // namespace Tessaline
