/*
 * Fills menus with modules from the database and with empty groups, and turns the chosen item into
 * a new module in the patch. The public functions build a filter record, from which the menus are
 * listed, and install a handler on them. When an item is chosen, the handler creates the module
 * through CreateModuleFromContextBrowser, then adds it, inserts it, swaps it in or passes it to a
 * callback. The patch can change while a menu is open, so handlers hold references to the group
 * and modules they need, and what they act on is checked again at that moment.
 */
#include "app/ui/modules/context_browser.h"

#include "app/constants.h"
#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/ui/modules/module_database_impl.h"
#include "engine/class.h"
#include "engine/groups/group.h"
#include "quib/library.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"

namespace Tessaline
{
// When set, this takes precedence over the shared database. It is a plain pointer, so whoever sets
// it must keep the object alive while menus are filled or items chosen.
const ModuleDatabase* ContextBrowser::g_database = nullptr;

namespace
{
using Strova::u8;
using Pins = ModuleDatabase::Pins;
using Record = ModuleDatabase::Record;
using Pin = Zove::Core::Pin;
using Handler = Strova::FnOfType<bool(Strova::RAZ::Object&, Strova::RAZ::Msg&)>;
using ContextBrowser::Context;
using ContextBrowser::EmptyGroup;
using ModuleRef = Strova::Reference<Engine::Module, false>;
using GroupRef = Strova::Reference<iGroup, false>;

// The order is eventIn, eventOut, audioIn, audioOut. An instrument thus has one event input and
// one audio output, an effect one audio input and one audio output.
constexpr Pins kInstrumentPins{1, 0, 0, 1};
constexpr Pins kEffectPins{0, 0, 1, 1};
constexpr Pins kNoPins{0, 0, 0, 0};

// Filter mask bits of the database's listings.
constexpr u8 kByOrigin = 1, kByType = 2, kByPins = 4;

const Strova::ObjectClass& Event() { return Zove::EventStream::kObjectType; }
const Strova::ObjectClass& Stereo() { return Zove::StereoStream::kObjectType; }
// Tests for exactly this class by address, so a class derived from it would not count. Callers
// treat any pin that fails the test as audio.
bool IsEvent(const Pin& pin) { return pin.GetStreamClass().record == &Event(); }

template <class T> Strova::Address At() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<T>(), Strova::Key()); }

template <class T> T* Query(const Strova::Data::Dynamic& store)
{
    // Stays null when the store has nothing for T. An object of another kind also gives null, so
    // the cast is made only after the check.
    Strova::Object* found = nullptr;
    store.OnQueryObject(At<T>(), found);
    return found && found->IsKindOf(T::kObjectType) ? static_cast<T*>(found) : nullptr;
}

// The store takes the new object over through the Reference, so the returned reference is good
// only while the store keeps it.
template <class T, class... A> T& Store(Strova::Data::Dynamic& store, A&&... args)
{
    auto* made = new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(args)...);
    store.OnStoreObject(At<T>(), Strova::Reference<Strova::Object>(made));
    return *made;
}

// Goes on each submenu that gets items, because CreateModuleFromContextBrowser reads the context
// from the receiver of the selection. It needs the wanted pins there to pick one of the record's
// versions.
void StoreContext(Strova::RAZ::Object& menu, const Strova::Array<Pins>& wanted, bool wantEffect)
{
    Store<Context>(menu, Strova::Tuple<Strova::Array<Pins>, bool>(wanted, wantEffect));
}

void AddDatabaseItem(Strova::RAZ::Menu& menu, const Record& record)
{
    // The item carries the record's ID and no pointer. The record is looked up again on selection,
    // so an item does not depend on the record staying at the same address while the menu is open.
    menu.AddItem(record.name.GetView(), Strova::RAZ::Text::Clip()).id = record.id;
}

void AddEmptyGroupItem(Strova::RAZ::Menu& menu, const wchar_t* text, Pins pins)
{
    // No ID is set on this item. The lookup by ID comes first on selection, so the default ID must
    // match no record for the group to be made.
    Store<EmptyGroup>(menu.AddItem(Strova::ArrayViewOfType<const wchar_t>(text), Strova::RAZ::Text::Clip()), pins);
}

const ModuleDatabase* Database()
{
    if (ContextBrowser::g_database) return ContextBrowser::g_database;
    return ModuleDatabase::IsAwake() ? &ModuleDatabaseHolder::Acquire() : nullptr;
}

// Still part of the patch: the root, or a group inside it.
bool IsInPatch(const iGroup& group)
{
    const Engine::Group& engine = group.GetGroup();
    // The root is recognised by its address. Any other group counts as long as it is in a list.
    return &engine == static_cast<const Engine::Group*>(&group.GetStructure().GetRoot()) || engine.GetList();
}

bool IsChildOf(const iGroup& group, const Zove::Core::Module& module)
{
    // The parent alone is not enough, since a group taken out of the patch can still have
    // children.
    return IsInPatch(group) && module.GetParent() == static_cast<const Zove::Core::Module*>(&group.GetGroup());
}

// The pin, when the module still has it on that side.
Pin* FindSamePin(Zove::Core::Module& module, const Pin* pin, bool output)
{
    // The given pointer is compared but never dereferenced, so it may belong to a pin that has
    // since gone.
    for (Pin& p : output ? module.GetOutputs() : module.GetInputs())
        if (&p == pin) return &p;
    return nullptr;
}

bool ShiftHeld() { return (Strova::System::GetModifierKeys() & Strova::System::kModifierShift) != 0; }

// The signature a module must offer to sit on the pin: one pin of the class facing it, and one
// on the far side when the pin is connected there.
Pins PinsFacing(const Pin& pin, bool output)
{
    // A new module after an output faces it with an input, and before an input with an output. An
    // audio output with destinations gives {0, 0, 1, 1}, the same pin unconnected {0, 0, 1, 0},
    // and an event input without a source {0, 1, 0, 0}.
    const u8 facing = 1;
    const u8 across = output ? u8(pin.GetDestinations().GetSize() != 0) : u8(pin.GetSource() != nullptr);
    const u8 in = output ? facing : across, out = output ? across : facing;
    return IsEvent(pin) ? Pins{in, out, 0, 0} : Pins{0, 0, in, out};
}

// The item the message carries, a blank object stored in its place when there is none.
Strova::RAZ::Object& ChosenItem(Strova::RAZ::Msg& message)
{
    if (Strova::RAZ::Object* item = Strova::RAZ::GetEventItem(message)) return *item;
    auto* blank = new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object();
    message.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::RAZ::Object>(), Strova::RAZ::Keys::kItem),
                          Strova::Reference<Strova::Object>(blank));
    return *blank;
}

// The module the chosen item stands for, or the null module.
ModuleRef CreateModuleFromContextBrowser(iGroup& group, Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message)
{
    const ModuleDatabase* database = Database();
    // The group may have left the patch since the menu was opened, so this comes before anything
    // is created.
    if (!IsInPatch(group)) return ModuleRef();
    Strova::RAZ::Object& item = ChosenItem(message);
    Zove::Network& network = group.GetStructure().GetNetwork();
    if (const Record* record = database ? database->GetRecordByID(item.id, nullptr) : nullptr)
    {
        Context* context = Query<Context>(receiver);
        if (!context) context = &Store<Context>(receiver);
        const auto& [wanted, wantEffect] = context->GetValue();
        Strova::Reference<Zove::Module> made = database->CreateModule(network, FilterTargetVersion(*record, wanted, wantEffect));
        // The database can return null or a module that is no Engine::Module. Both become the null
        // module, which callers must test for.
        if (made.IsNull() || !made->IsKindOf(Engine::Module::kObjectType)) return ModuleRef();
        return ModuleRef(static_cast<Engine::Module*>(made.Get()));
    }
    if (const EmptyGroup* empty = Query<EmptyGroup>(item))
    {
        const Pins& pins = empty->GetValue();
        ModuleRef made(new (*Strova::Detail::kStandardAllocator)
                           Engine::Group(network, pins.eventIn, pins.eventOut, pins.audioIn, pins.audioOut, Engine::kVeskClass));
        made->Initalise(Strova::ArrayViewOfType<const wchar_t>());
        return made;
    }
    return ModuleRef();
}

// Fills the menu from the database: the maker's modules in one submenu followed by the empty
// groups that fit the first wanted signature, then one submenu per plug-in vendor.
void PopulateContextBrowserForPins(Strova::RAZ::Menu& menu, const Handler& handler, u8 mask, bool wantEffect, Record& filter)
{
    Strova::Array<Pins> wanted;
    // The wanted signatures travel as the keys of the filter's versions, where MakeFilter put
    // them.
    for (Strova::u32 i = 0; i < filter.versions.GetSize(); ++i) wanted.Push(filter.versions.GetKey(i));
    StoreContext(menu, wanted, wantEffect);
    const ModuleDatabase* database = Database();
    if (!database) return;

    // The caller's origin is overwritten, here with 0 and below with 1. As kByOrigin is added to
    // the mask, the two listings stay apart. Without built-ins the maker's submenu is left out,
    // and the empty groups with it.
    filter.origin = 0;
    const ModuleDatabase::RecordsByGroup builtins =
        database->GetRecordsByGroup(u8(mask | kByOrigin), filter, Strova::ArrayViewOfType<const wchar_t>(), false);
    if (builtins.GetSize())
    {
        Strova::RAZ::Menu& maker = menu.AddSubMenu(Quib::kMorvaine, Strova::RAZ::Text::Clip());
        StoreContext(maker, wanted, wantEffect);
        Strova::RAZ::SetEventHandler(maker, Strova::RAZ::Keys::kMenuSelect, handler);
        const ModuleDatabase::Group& records = builtins.GetValue(0);
        for (Strova::u32 i = 0; i < records.GetSize(); ++i) AddDatabaseItem(maker, *records.GetValue(i));
        const Pins first = wanted.GetSize() ? wanted[0] : kNoPins;
        maker.AddSeparator();
        if (CanReplace(kInstrumentPins, first)) AddEmptyGroupItem(maker, L"Empty Instrument", kInstrumentPins);
        if (CanReplace(kEffectPins, first)) AddEmptyGroupItem(maker, L"Empty FX Chain", kEffectPins);
        if (CanReplace(kNoPins, first)) AddEmptyGroupItem(maker, L"New Group", kNoPins);
        menu.AddSeparator();
    }

    filter.origin = 1;
    const ModuleDatabase::RecordsByGroup plugins =
        database->GetRecordsByGroup(u8(mask | kByOrigin), filter, Strova::ArrayViewOfType<const wchar_t>(), false);
    for (Strova::u32 g = 0; g < plugins.GetSize(); ++g)
    {
        Strova::RAZ::Menu& vendor = menu.AddSubMenu(plugins.GetKey(g).GetView(), Strova::RAZ::Text::Clip());
        StoreContext(vendor, wanted, wantEffect);
        Strova::RAZ::SetEventHandler(vendor, Strova::RAZ::Keys::kMenuSelect, handler);
        const ModuleDatabase::Group& records = plugins.GetValue(g);
        for (Strova::u32 i = 0; i < records.GetSize(); ++i) AddDatabaseItem(vendor, *records.GetValue(i));
    }
}

Record MakeFilter(u8 typeFlags, Pins wanted)
{
    Record filter;
    filter.origin = 0;
    filter.typeFlags = typeFlags;
    filter.favourite = 0;
    // The code here reads only the key, so the ID is a filler.
    filter.versions.Insert(wanted, PluginID(0));
    return filter;
}

// The Instruments and FX sections (FX only when asked), then the built-ins of no type.
void PopulateSections(Strova::RAZ::Menu& menu, const Handler& handler, bool onlyEffects)
{
    // The typeless modules at the end are added straight to this menu, so it needs the handler as
    // well as the submenus. It has no stored context, so choosing one of them starts from a
    // default one.
    Strova::RAZ::SetEventHandler(menu, Strova::RAZ::Keys::kMenuSelect, handler);
    struct Section
    {
        const wchar_t* title;
        u8 typeFlags;
        Pins wanted;
        bool wantEffect;
    };
    static constexpr Section kSections[] = {{L"Instruments", 1, kInstrumentPins, false}, {L"FX", 2, kEffectPins, true}};
    for (const Section& section : kSections)
    {
        if (onlyEffects && !section.wantEffect) continue;
        Strova::RAZ::Menu& submenu = menu.AddSubMenu(Strova::ArrayViewOfType<const wchar_t>(section.title), Strova::RAZ::Text::Clip());
        Record filter = MakeFilter(section.typeFlags, section.wanted);
        // Pins are not in the mask, so the section lists modules by type whatever their signature.
        // The wanted pins still decide which empty groups are offered and, on selection, which
        // version is created.
        PopulateContextBrowserForPins(submenu, handler, kByOrigin | kByType, section.wantEffect, filter);
    }
    menu.AddSeparator();
    const ModuleDatabase* database = Database();
    if (!database) return;
    const Record filter = MakeFilter(0, kNoPins);
    const ModuleDatabase::RecordsByGroup others =
        database->GetRecordsByGroup(kByOrigin | kByType, filter, Strova::ArrayViewOfType<const wchar_t>(), false);
    if (!others.GetSize()) return;
    const ModuleDatabase::Group& records = others.GetValue(0);
    for (Strova::u32 i = 0; i < records.GetSize(); ++i) AddDatabaseItem(menu, *records.GetValue(i));
}

// Shift is read when the item is chosen, not when the menu opens.
void AddWired(iGroup& group, Engine::Module& module) { Add(group, module, !ShiftHeld()); }

// The track's module, else the modules reached from it by focused children: the focused one
// when on that chain, else the last one, when the module can go after it.
void PlaceAudioProcessor(iGroup& group, iTrack& track, Engine::Module& module)
{
    Engine::Module* focus = group.GetFocus();
    Engine::Module* focused = nullptr;
    Engine::Module* end = nullptr;
    // Tracks without a module are passed over. For a chain A, B, C with the focus on B, focused is
    // B and end is C: the module goes after B if it can, else after C, else it is simply added.
    for (iTrack* t = &track; t; t = t->GetFocusedChild())
    {
        if (t->GetModule() && t->GetModule() == focus) focused = focus;
        if (t->GetModule()) end = t->GetModule();
    }
    if (focused && CanInsert(group.GetGroup(), *focused, module, true))
        Insert(group, *focused, module, true);
    else if (end && CanInsert(group.GetGroup(), *end, module, true))
        Insert(group, *end, module, true);
    else
        AddWired(group, module);
}
} // namespace

bool PopulateContextBrowserForAdd(Strova::RAZ::Menu& menu, iGroup& group)
{
    GroupRef held(&group);
    PopulateSections(menu, [held](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        ModuleRef module = CreateModuleFromContextBrowser(*held, receiver, message);
        if (!module.IsNull()) AddWired(*held, *module);
        return true;
    }, false);
    return true;
}

bool PopulateContextBrowserForTrack(Strova::RAZ::Menu& menu, iTrack& track)
{
    // The tree is rebuilt by every refresh: the handler finds the track again by its module.
    GroupRef group(&track.GetGroup());
    // Null for a track without a module. The handler then skips the child test and uses the root
    // track.
    ModuleRef trackModule(track.GetModule());
    const bool merges = track.GetModule() && IsAudioMerger(*track.GetModule());
    PopulateSections(menu, [group, trackModule](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        iGroup& g = *group;
        if (!IsInPatch(g) || (!trackModule.IsNull() && !IsChildOf(g, *trackModule))) return true;
        ModuleRef module = CreateModuleFromContextBrowser(g, receiver, message);
        if (module.IsNull()) return true;
        // Brings the track tree up to date before the lookup. The track may still come back null,
        // and an audio processor is then simply added.
        g.Refresh();
        iTrack* track = trackModule.IsNull() ? &g.GetRootTrack() : g.GetTrack(*trackModule);
        switch (Detail::GetCategoryWired(*module))
        {
        case kAudioProcessor:
            if (track)
                PlaceAudioProcessor(g, *track, *module);
            else
                AddWired(g, *module);
            break;
        case kEventProcessor:
            // The place before the track's module is tried first, then the place after it.
            if (!trackModule.IsNull() && CanInsert(g.GetGroup(), *trackModule, *module, false))
                Insert(g, *trackModule, *module, false);
            else if (!trackModule.IsNull() && CanInsert(g.GetGroup(), *trackModule, *module, true))
                Insert(g, *trackModule, *module, true);
            else
                AddWired(g, *module);
            break;
        default: AddWired(g, *module); break;
        }
        return true;
    }, merges);
    return true;
}

bool PopulateContextBrowserForInsert(Strova::RAZ::Menu& menu, iGroup& group, Engine::Module& anchor, bool after)
{
    const ModuleCategory category = Detail::GetCategoryWired(anchor);
    // The class of the pin to fit, before and after the anchor.
    const bool event = category == kEventGenerator || category == kEventProcessor || (category == kInstrument && !after);
    // An instrument takes events in and gives audio out, so the place before it is fitted by an
    // event pin and the place after it by a stereo pin. Uncategorised modules get no pin.
    Pin* pin = category == kUncategorised ? nullptr : FindPin(anchor, after, event ? Event() : Stereo(), kAny);
    if (!pin)
    {
        // Nothing can be fitted here, so the submenu is taken off its parent item. The menu passed
        // in must therefore be a submenu.
        menu.GetParentItem().Detach();
        return false;
    }
    // For audio the mask includes the type, and flag 2 keeps the list to the kind shown under FX.
    // For events the mask holds pins alone, so the 0 is not a condition.
    Record filter = MakeFilter(event ? 0 : 2, PinsFacing(*pin, after));
    GroupRef held(&group);
    ModuleRef anchorHeld(&anchor);
    PopulateContextBrowserForPins(menu, [held, anchorHeld, after](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        if (!IsChildOf(*held, *anchorHeld)) return false;
        ModuleRef module = CreateModuleFromContextBrowser(*held, receiver, message);
        if (module.IsNull()) return false;
        Insert(*held, *anchorHeld, *module, after);
        return true;
    }, event ? kByPins : u8(kByType | kByPins), !event, filter);
    return true;
}

bool PopulateContextBrowserForReplace(Strova::RAZ::Menu& menu, iGroup& group, Engine::Module& module)
{
    // Only connected pins are counted, as only those links need a new end. A module with two audio
    // inputs, one of them connected, and a connected audio output asks for {0, 0, 1, 1}.
    Pins wanted = kNoPins;
    for (const Pin& input : module.GetInputs())
        if (input.GetSource()) ++(IsEvent(input) ? wanted.eventIn : wanted.audioIn);
    for (const Pin& output : module.GetOutputs())
        if (output.GetDestinations().GetSize()) ++(IsEvent(output) ? wanted.eventOut : wanted.audioOut);
    Record filter = MakeFilter(0, wanted);
    GroupRef held(&group);
    ModuleRef old(&module);
    PopulateContextBrowserForPins(menu, [held, old](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        if (!IsChildOf(*held, *old)) return true;
        ModuleRef replacement = CreateModuleFromContextBrowser(*held, receiver, message);
        if (!replacement.IsNull()) Replace(*held, *old, *replacement);
        return true;
    }, kByPins, Detail::GetCategoryWired(module) == kAudioProcessor, filter);
    return true;
}

bool PopulateContextBrowserForPin(Strova::RAZ::Menu& menu, iGroup& group, Zove::Core::Pin& pin, bool output)
{
    Record filter = MakeFilter(0, PinsFacing(pin, output));
    GroupRef held(&group);
    // The pin is part of its module: holding the module keeps it, as long as the module has it.
    Strova::Reference<Zove::Core::Module, false> owner(&pin.GetModule());
    const Pin* chosen = &pin;
    PopulateContextBrowserForPins(menu, [held, owner, chosen, output](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        iGroup& g = *held;
        // The pin can belong to the group itself, which is not its own child. In that case it is
        // enough that the group is still in the patch.
        const bool placed = &*owner == static_cast<Zove::Core::Module*>(&g.GetGroup()) ? IsInPatch(g) : IsChildOf(g, *owner);
        Pin* pin = placed ? FindSamePin(*owner, chosen, output) : nullptr;
        if (!pin) return false;
        ModuleRef module = CreateModuleFromContextBrowser(g, receiver, message);
        if (module.IsNull()) return false;
        if (output)
            InsertAfter(g, *pin, *module);
        else
            InsertBefore(g, *pin, *module);
        return true;
    }, kByPins, !IsEvent(pin), filter);
    return true;
}

bool PopulateContextBrowserForType(Strova::RAZ::Menu& menu, iGroup& group, ContextBrowser::Type type,
                                   Strova::FnOfType<void(Engine::Module&)> callback)
{
    // The shift turns the type into its flag bit, so the enum's values must line up with the flags
    // used in PopulateSections: 0 gives 1 and 1 gives 2.
    Record filter = MakeFilter(u8(1u << type), type == ContextBrowser::kInstrument ? kInstrumentPins : kEffectPins);
    GroupRef held(&group);
    PopulateContextBrowserForPins(menu, [held, callback = std::move(callback)](Strova::RAZ::Object& receiver, Strova::RAZ::Msg& message) {
        ModuleRef module = CreateModuleFromContextBrowser(*held, receiver, message);
        // The module is not added to the group here. The handler's reference ends with this call,
        // so the callback must place the module or keep a reference of its own.
        if (!module.IsNull()) callback(*module);
        return true;
    }, kByType | kByPins, false, filter);
    return true;
}
} // namespace Tessaline
