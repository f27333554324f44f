/*
 * Builds the menus and controls through which the views act on a module, and follows event and
 * stereo connections through the patch. PopulateSlotMenu assembles a module's context menu from
 * the helpers in the unnamed namespace and from the hooks in g_slotmenuservices, the state they
 * share. Most entries do their work later, on mouse down, and hold the group and module by
 * reference, so both must outlive the menu. The parameter functions turn a module's parameter sets
 * into menu items or bound controls. The rest are small helpers for script paths, focus, right
 * clicks and renaming.
 */
#include "app/views/view_functions.h"

#include "app/interface/clipboard.h"
#include "app/interface/conversion.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/mergers.h"
#include "app/interface/removal.h"
#include "app/ui/control.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/shell/editor.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "engine/class.h"
#include "engine/groups/group.h"
#include "engine/interfaces.h"
#include "engine/module.h"
#include "quib/interface_slot.h"
#include "quib/kit/graphics_prefs.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/desktop.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/vm/compiler/ide_client.h"
#include "zove/event_stream.h"
#include "zove/param.h"
#include "zove/stream.h"

#include <map>

namespace Tessaline
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using Zove::Core::Pin;
using WView = ArrayViewOfType<const wchar_t>;

// Hooks that may be empty. Each use tests its slot first, so a hook that is not set drops its
// entries or makes its step do nothing.
SlotMenuServices g_slotmenuservices;

namespace
{
// Reads the keys at the moment of the call, so a menu being built and a later click on it can get
// different answers.
bool ShiftHeld() { return (System::GetModifierKeys() & System::kModifierShift) != 0; }

// Compares the address of the class record, so a stream class derived from the given one does not
// match.
bool IsStream(const Pin& pin, const ObjectClass& stream) { return pin.GetStreamClass().record == &stream; }

// Null when the module is not an Engine::Module; callers must test the result.
Engine::Module* AsEngine(Zove::Core::Module& module) { return dynamic_cast<Engine::Module*>(&module); }

// Returns the item so that the caller can still grey it out.
RAZ::Object& Command(RAZ::Menu& menu, WView text, const FnOfType<void()>& action)
{
    RAZ::Object& item = menu.AddItem(text, 0);
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, action);
    return item;
}

// The result is a copy of its own, so both views need to live only for the call.
WText Joined(WView a, WView b)
{
    WText text(a);
    text.Push(b);
    return text;
}

// The sub-menu the editor fills for the context, kept only when it did.
bool AskEditor(Editor& editor, Key context, RAZ::Menu& menu)
{
    return Editor::PopulateMenu::Send(editor, editor, context, menu);
}

// Offers either the freeze modes or "Unfreeze", not both: a non-empty mode list returns before
// canRestore is asked.
void AddFreezeItems(RootView& root, iGroup& group, Engine::Module& module, RAZ::Menu& menu)
{
    const SlotMenuServices& services = g_slotmenuservices;
    const FreezeModeList modes = services.canFreeze ? services.canFreeze(module) : FreezeModeList();
    if (modes.GetSize() != 0)
    {
        menu.AddSeparator();
        for (const auto& entry : modes)
        {
            const u32 mode = Get<0>(entry);
            // Skips modes from 2 up before the value is used as an index into kFreezeModes.
            if (mode >= 2) continue;
            RAZ::Object& item = Command(menu, kFreezeModes[mode],
                                        [&root, &group, &module, mode]
                                        {
                                            // The hooks are read again at the click, so the ones
                                            // set then count, not those present while the menu was
                                            // built. Editors are purged before the freeze is
                                            // shown.
                                            const SlotMenuServices& s = g_slotmenuservices;
                                            if (s.purgeEditors) s.purgeEditors(root);
                                            if (s.showFreeze) s.showFreeze(root, group, module, mode);
                                        });
            RAZ::Enable(item, Get<1>(entry));
        }
        return;
    }
    // An empty text means there is nothing to restore, and then no separator is added either.
    // Otherwise it completes the label: "Piano" gives "Unfreeze Piano".
    const WText frozen = services.canRestore ? services.canRestore(module) : WText();
    if (frozen.GetSize() == 0) return;
    menu.AddSeparator();
    Command(menu, Joined(WView(L"Unfreeze "), frozen.GetView()).GetView(),
            [&group, &module]
            {
                if (g_slotmenuservices.restore) g_slotmenuservices.restore(group, module);
            });
}

// The size is read and stored under a key made from the module's class, not from the module
// itself.
void AddViewSizes(Engine::Module& module, RAZ::Menu& menu)
{
    menu.AddSeparator();
    RAZ::Menu& sizes = menu.AddSubMenu(WView(L"View Size"), 0);
    const Engine::Class& engineClass = module.GetClass();
    const float current = GetStyleSheetScale(engineClass);
    const u32 classKey = StyleSheetScaleID(engineClass);
    for (const Quib::StyleSheetSize& size : Quib::kStyleSheetSizes)
    {
        // An exact comparison: a current scale that is not one of the table's values leaves all
        // options unticked.
        RAZ::Object& option = RAZ::AddMenuOption(sizes, size.name, size.scale == current);
        const float scale = size.scale;
        // Captures the key and the scale by value, so this handler does not depend on the module.
        RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown, [classKey, scale] { Quib::SetStyleSheetScale(classKey, scale); });
    }
}

// An editor that does not answer the query leaves the pointer null and counts as not scalable. The
// cast relies on the type index in the address.
bool IsScalable(Editor& editor)
{
    Strova::Object* found = nullptr;
    editor.OnQueryObject(Address(ObjectOf<bool>::GetTypeIndex(), kScalable), found);
    return found && static_cast<ObjectOf<bool>*>(found)->GetValue();
}

bool HasEntries(RAZ::Menu& menu) { return menu.GetContent().GetFirstChild() != nullptr; }

void AddNoParameters(RAZ::Menu& menu) { RAZ::Enable(menu.AddItem(WView(L"No Parameters"), 0), false); }

// Each item carries its set and parameter index as a ParameterChoice, which one handler for the
// whole menu reads back. The set is kept as a plain pointer and must outlive the menu.
void FillParameters(Zove::Param::Component& set, const ParameterSections::Value* sections, RAZ::Menu& menu,
                    const ParameterSelected& selected)
{
    const Zove::Param::Allocation& storage = set.GetStorage();
    for (u32 i = 0; i < storage.GetCount(); ++i)
    {
        const Zove::Param::Properties& properties = storage.GetProperties(i);
        // Lists just the parameters with flag bit 0 set. The index stays that of the storage: if 0
        // and 2 are listed, the second item passes on 2.
        if ((properties.GetFlags() & 1) == 0) continue;
        if (sections)
            if (const WView* title = sections->SearchValue(storage.keys[i])) RAZ::AddMenuSection(menu, *title);
        RAZ::Object& item = menu.AddItem(properties.GetName().GetView(), 0);
        item.OnStoreObject(Address(ParameterChoice::GetTypeIndex(), Key("")),
                           Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                         ParameterChoice(Tuple<Zove::Param::Component*, u32>(&set, i))));
    }
    // Copies the callback, since the caller's reference may be gone by the time an item is chosen.
    // Items without a stored choice are ignored.
    RAZ::SetOnMenuSelect(menu, FnOfType<void(RAZ::Object&, u32)>(
                                   [selected](RAZ::Object& item, u32)
                                   {
                                       Strova::Object* found = nullptr;
                                       item.OnQueryObject(Address(ParameterChoice::GetTypeIndex(), Key("")), found);
                                       if (!found) return;
                                       const auto& choice = static_cast<ParameterChoice*>(found)->GetValue();
                                       selected(*Get<0>(choice), Get<1>(choice));
                                   }));
}

// Walks the event connections below the pin; `path` holds the modules being walked through,
// so that a cycle stops where it closes.
void CollectInstruments(Pin& output, std::vector<Zove::Core::Module*>& path, std::vector<Engine::Module*>& found)
{
    for (Pin* destination : output.GetDestinations())
    {
        Zove::Core::Module& module = destination->GetModule();
        ModuleCategory category = 0;
        // The category is preset to 0, so it has a defined value if the module does not answer.
        static_cast<Zove::Module&>(module).OnGetProperty2(
            Address(RunTimeTypeIndex<ModuleCategoryTag>::value, Key()), &category);
        if (category == kInstrument)
        {
            // An instrument ends its branch, even one that is not an Engine::Module and is
            // therefore left out.
            if (Engine::Module* instrument = AsEngine(module)) found.push_back(instrument);
            continue;
        }
        // Tests just the modules on the current path, not those seen on other branches. If the pin
        // feeds A and B and both feed instrument C, C is found twice.
        bool onPath = false;
        for (const Zove::Core::Module* m : path) onPath |= m == &module;
        if (onPath) continue;
        path.push_back(&module);
        for (Pin& next : module.GetOutputs())
            if (IsStream(next, Zove::EventStream::kObjectType)) CollectInstruments(next, path, found);
        // Undone after the descent, so that a sibling branch may pass through the same module.
        path.pop_back();
    }
}

// Follows stereo connections upstream from an input, staying within one group.
struct AudioWalk
{
    const Engine::Group& group;
    // Visit counts in order of module identity.
    std::map<const Zove::Core::Module*, u32> visits;
    // Modules at which the walk could go no further upstream.
    std::vector<Zove::Core::Module*> leaves;

    // Depth first: once an input leads to a leaf, true is passed straight up and the remaining
    // inputs are not tried. A module with no input that leads on becomes the leaf itself.
    bool Walk(const Pin& input)
    {
        if (!IsStream(input, Zove::StereoStream::kObjectType)) return false;
        Pin* source = input.GetSource();
        if (!source) return false;
        Zove::Core::Module& module = source->GetModule();
        // A source outside the group ends the branch, so the module it feeds can become the leaf.
        if (module.GetParent() != &group) return false;
        // Lets a module be entered twice and refuses the third time, which ends cycles. If A feeds
        // itself, the counts 0 and 1 pass, 2 is refused, and A becomes the leaf.
        if (visits[&module]++ >= 2) return false;
        for (const Pin& next : module.GetInputs())
            if (IsStream(next, Zove::StereoStream::kObjectType) && Walk(next)) return true;
        leaves.push_back(&module);
        return true;
    }
};
} // namespace

// Without an editor the File, Actions and View Size parts are left out; the others do not depend
// on it.
void PopulateSlotMenu(RootView& root, iGroup& group, Engine::Module& module, RAZ::Menu& menu)
{
    Editor* editor = g_slotmenuservices.searchEditor ? g_slotmenuservices.searchEditor(root, module) : nullptr;
    if (editor) AskEditor(*editor, Editor::kFileContext, menu.AddSubMenu(WView(L"File"), 0));

    {
        Convertor& convertor = Convertor::Aquire(module.GetTopNetwork());
        const Convertor::Candidates candidates = convertor.GetConversionCandidates(module);
        if (candidates.GetSize() != 0)
        {
            RAZ::Menu& convert = menu.AddSubMenu(WView(L"Convert"), 0);
            for (const auto& candidate : candidates)
            {
                // The class pointer is copied into the action, because the candidate lasts only
                // for this loop.
                const Engine::Class* target = Get<0>(candidate);
                RAZ::Object& item = Command(convert, target->name, [&group, &module, target] { Convert(group, module, *target); });
                RAZ::Enable(item, Get<1>(candidate));
            }
        }
    }

    AddFreezeItems(root, group, module, menu);

    menu.AddSeparator();
    if (editor && AskEditor(*editor, Key("Actions"), menu)) menu.AddSeparator();

    // The kind test is what makes the cast to Engine::Group valid. The parent interface is looked
    // up at the click, and nothing happens if there is none. Encapsulate is given the group alone,
    // not the module.
    if (module.IsKindOf(Engine::Group::kObjectType))
        Command(menu, WView(L"Expand"),
                [&module]
                {
                    if (iGroup* parent = AquireParentInterface(module))
                        Expand(*parent, static_cast<Engine::Group&>(module));
                });
    else
        Command(menu, WView(L"Encapsulate"), [&group] { Encapsulate(group); });

    // A mixer needs at least two stereo outputs: one stereo and one event output count as 1 and
    // add no entry.
    u32 stereoOutputs = 0;
    for (const Pin& pin : module.GetOutputs()) stereoOutputs += IsStream(pin, Zove::StereoStream::kObjectType) ? 1 : 0;
    if (stereoOutputs >= 2) Command(menu, WView(L"Add Mixer"), [&group, &module] { AquireMixer(group, module); });

    if (Engine::iBypass* bypass = Quib::FindInterface<Engine::iBypass>(module))
    {
        // The tick means bypassed, the reverse of enabled. The click sets the opposite of the
        // state read here: an enabled module shows no tick and gets Enable(false).
        const bool enabled = bypass->Enabled();
        RAZ::Object& item = RAZ::AddMenuOption(menu, WView(L"Bypass"), !enabled);
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [bypass, enabled] { bypass->Enable(!enabled); });
    }

    PopulateContextBrowserForInsert(menu.AddSubMenu(WView(L"Insert Before"), 0), group, module, false);
    PopulateContextBrowserForInsert(menu.AddSubMenu(WView(L"Insert After"), 0), group, module, true);
    PopulateContextBrowserForReplace(menu.AddSubMenu(WView(L"Replace"), 0), group, module);

    menu.AddSeparator();
    // Shift is read twice: now, to choose between the two entries, and again when Remove is
    // clicked, where holding it turns the last argument to false.
    if (ShiftHeld())
        Command(menu, WView(L"Disconnect"), [&group, &module] { Disconnect(group, module, false, false); });
    else
        Command(menu, WView(L"Remove"), [&group, &module] { Disconnect(group, module, true, !ShiftHeld()); });

    menu.AddSeparator();
    Command(menu, WView(L"Copy"), [&module] { Copy(module); });
    // Whether pasting is possible is decided while the menu is built, not at the click.
    RAZ::Enable(Command(menu, WView(L"Paste"), [&group, &module] { Paste(group, module); }), CanPaste());
    Command(menu, WView(L"Duplicate"), [&group] { Duplicate(group); });

    if (editor && IsScalable(*editor)) AddViewSizes(module, menu);
}

// A single set is listed directly in the menu, several get a sub-menu each. With no sets the loop
// adds nothing, and the last check puts in the disabled "No Parameters" entry.
void PopulateParameterMenu(Zove::Module& module, RAZ::Menu& menu, const ParameterSelected& selected)
{
    Strova::Object* found = nullptr;
    module.OnQueryObject(Address(ParameterSections::GetTypeIndex(), Key("")), found);
    const ParameterSections::Value* sections = found ? &static_cast<ParameterSections*>(found)->GetValue() : nullptr;
    const auto sets = GetParameterSets(module);
    if (sets.size() == 1)
        FillParameters(*sets.front().first, sections, menu, selected);
    else
        for (const auto& [set, name] : sets)
        {
            RAZ::Menu& sub = menu.AddSubMenu(name.GetView(), 0);
            FillParameters(*set, sections, sub, selected);
            if (!HasEntries(sub)) AddNoParameters(sub);
        }
    if (!HasEntries(menu)) AddNoParameters(menu);
}

// Rebinds the controls already under the parent where it can, so it may be called again for
// another set. Parameters from kMaximumControls on get no control.
void PopulateControls(Zove::Param::Component& set, RAZ::Object& parent, const RAZ::Style& style)
{
    RAZ::Detail::RecyclePool pool = RAZ::Detail::Extract(parent);
    const u32 count = std::min(set.GetStorage().GetCount(), kMaximumControls);
    for (u32 i = 0; i < count; ++i)
    {
        Reference<RAZ::Object> child = RAZ::Detail::Recycle(pool);
        // A recycled child that is not a Control is replaced by a new one. The style is set on new
        // controls only; reused ones keep theirs.
        Control* control = child->IsKindOf(Control::kObjectType) ? static_cast<Control*>(child.Get()) : nullptr;
        if (!control)
        {
            control = new (*Strova::Detail::kStandardAllocator) Control();
            child = Reference<RAZ::Object>(control);
            control->SetStyle(style);
        }
        control->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
        control->SetParent(parent);
        control->Connect(set, i);
    }
}

// The path starts with the pin's own module, so a connection leading back to it is not walked
// again. An instrument reached by several routes appears once for each.
std::vector<Engine::Module*> GetInstruments(Pin& output)
{
    std::vector<Engine::Module*> found;
    std::vector<Zove::Core::Module*> path{&output.GetModule()};
    CollectInstruments(output, path, found);
    return found;
}

// Gives the module at the upstream end of the input's stereo chain within the group. Null if the
// input has no stereo source in the group, or if the module found is not an Engine::Module.
Engine::Module* GetAudioSource(const Engine::Group& group, Pin& input)
{
    AudioWalk walk{group, {}, {}};
    walk.Walk(input);
    if (walk.leaves.size() == 1) return AsEngine(*walk.leaves.front());
    Zove::Core::Module* most = nullptr;
    u32 highest = 0;
    for (const auto& [module, count] : walk.visits)
        if (count > highest)
        {
            highest = count;
            most = const_cast<Zove::Core::Module*>(module);
        }
    return most ? AsEngine(*most) : nullptr;
}

void CollectScriptResources(const IDE::Client& client, Sequence<Array<wchar_t>>& paths)
{
    client.EnumerateFiles(IDE::Client::FileVisitor(
        [&paths](const Array<wchar_t>& path, const Strova::Object&)
        {
            // Adds a path only if it is absent, so several clients can be collected into the same
            // sequence without repeating files.
            if (paths.Search(path) < 0) paths.Insert(path);
        }));
}

// Climbs from the focused object through its parents and leaves the focus alone if the object is
// among them, so a focused child keeps it. The chain ends at the null instance, not at a null
// pointer.
void SubFocus(RAZ::Object& object)
{
    for (const RAZ::Object* o = &RAZ::Core::desktop->GetFocus(); o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
        if (o == &object) return;
    object.Focus();
}

// False when the message does not stem from a mouse down, and also when that mouse down carries no
// right button argument.
bool InheritsFromRightClick(RAZ::Msg& message)
{
    const RAZ::Msg* click = RAZ::InheritsFrom(message, RAZ::Keys::kMouseDown);
    return click && RAZ::ReadArgument<bool>(*click, RAZ::Keys::kRmb, false);
}

RAZ::TextEdit& BeginRename(RAZ::Object& name, const RAZ::Style& style, const FnOfType<void(const Array<wchar_t>&)>& onEnd)
{
    static constexpr Key kEdit{"edit"};
    // Above "selected", so a name's selected look yields to it.
    name.SetState(kEdit, 3002);
    // Held weakly because the name may be destroyed while the edit is open; clearing the state is
    // then skipped.
    Strova::Detail::WeakReference<RAZ::Object> held(name);
    const auto done = [held]() {
        if (held.IsAlive()) held->ClearState(kEdit);
    };
    // The first callback clears the edit state before onEnd, so onEnd sees the name in its normal
    // state and may even destroy it. The last one clears the state without calling onEnd.
    return RAZ::Detail::BeginTextEdit(
        name, style, RAZ::GetText(name).GetView(),
        [done, onEnd](const Array<wchar_t>& text) {
            done();
            onEnd(text);
        },
        [](const Array<wchar_t>&) {}, done);
}
} // namespace Tessaline
