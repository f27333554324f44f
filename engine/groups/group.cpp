/*
 * Edits a container of child modules, its pins and its connections, and answers the property and
 * resource queries that concern it as a whole. An edit opens a GroupRecord on the component first,
 * then changes the structure, and the record closes when the function returns; the component's
 * transaction handlers read the key from the arguments and decide what state to store. Bypass and
 * resource calls walk the child list and hand the request down. The UID counter and the pointer to
 * a live recycler sit in the component, where the decoding code finds them.
 */
#include "engine/groups/group.h"

#include "dsp/sample.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/macros.h"
#include "engine/groups/snapshots.h"
#include "engine/groups/module_type.h"
#include "engine/utilities.h"
#include "nimbrel/metadata.h"
#include "quib/interface_slot.h"
#include "strova/core/debug.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/string.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"
#include "zove/transaction.h"

#include <cstring>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

const Strova::ObjectClass Group::kObjectType(&Module::kObjectType, &Strova::RunTimeTypeIndex<Group>::value, "Group",
                                             Strova::Key("Group"));

namespace
{
using Strova::Detail::Heap;
// Takes the place of the bypass for a child that offers none, so the loop in Group::Enable can
// call through one pointer in either case. It holds no state, which is why one static object does
// for all groups.
struct NullBypass final : iBypass
{
    void Enable(bool) override {}
    bool Enabled() const override { return true; }
};

bool IsStereoClass(const Strova::ObjectClass* streamClass) { return streamClass == &Zove::StereoStream::kObjectType; }

// The index is three bits: 4 for adding, 2 for stereo, 1 for an input. Adding a stereo input gives
// 4 + 2 + 1 = 7, "Add Audio Input"; removing an event output gives 0. The table's order must
// follow these bits.
Strova::ArrayViewOfType<const wchar_t> PinLabel(bool add, bool stereo, bool input)
{
    static const wchar_t* const labels[8] = {L"Remove Event Output", L"Remove Event Input", L"Remove Audio Output",
                                              L"Remove Audio Input",  L"Add Event Output",   L"Add Event Input",
                                              L"Add Audio Output",    L"Add Audio Input"};
    return Strova::MakeView(labels[(add ? 4 : 0) | (stereo ? 2 : 0) | (input ? 1 : 0)]);
}

// Finds the pin by address in the list of its own side and answers its place there, counted from
// 0, or 0xFFFF when the list does not hold it. Sixteen bits match the position that OnUndo reads
// back from a pin removal.
u16 PositionOf(const Zove::Core::Pin& pin)
{
    const Zove::Core::Pin::PinList& list = pin.IsInput() ? pin.GetModule().GetInputs() : pin.GetModule().GetOutputs();
    u16 i = 0;
    for (const Zove::Core::Pin& p : list)
    {
        if (&p == &pin) return i;
        ++i;
    }
    return 0xFFFF;
}

// Packs the values one after another in the order given, with no types or separators, so the
// transaction handlers and OnUndo must read the same types in the same order. A pin removal is the
// key (u32), side (u8), class address (u64) and position (u16).
template <class... A> Strova::Array<u8> Arguments(A... values)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    (encoder.Append(values), ...);
    return bytes;
}

// Compares keys up the parent chain, so a class can be tested here without its declaration. The
// walk ends at a null parent or at a class that is its own parent; without the second test such a
// root would loop forever.
bool DerivesFrom(const Strova::Object& object, Strova::Key typeKey)
{
    for (const Strova::ObjectClass* c = &object.GetClass(); c; c = c->parent == c ? nullptr : c->parent)
        if (c->key == typeKey) return true;
    return false;
}

ModuleCategory CategoryOf(Module& module)
{
    ModuleCategory category = 0;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()), &category);
    return category;
}

// Walks from the group's input pins to the children they reach, downstream, going on past a
// child only while the visitor says so. Each child is visited once.
template <class F> void VisitChildren(Group& group, F&& visit)
{
    Strova::Array<Zove::Core::Pin*> pending;
    for (Zove::Core::Pin& pin : group.GetInputs())
        for (Zove::Core::Pin* d : pin.GetDestinations())
            pending.Push(d);
    Strova::Array<Module*> seen;
    while (!pending.Empty())
    {
        Zove::Core::Pin* pin = pending.GetLast();
        pending.Remove(pending.GetSize() - 1);
        Zove::Core::Module& owner = pin->GetModule();
        if (&owner == &group || owner.GetParent() != &group || !owner.IsKindOf(Module::kObjectType)) continue;
        auto& module = static_cast<Module&>(owner);
        bool known = false;
        for (Module* m : seen)
            known |= m == &module;
        if (known) continue;
        // Marked before the visitor runs and before the outputs are followed, so a feedback loop
        // among the children ends here.
        seen.Push(&module);
        // A false answer stops only this branch: a child further down is still visited if another
        // path leads to it.
        if (!visit(module)) continue;
        for (Zove::Core::Pin& out : module.GetOutputs())
            for (Zove::Core::Pin* d : out.GetDestinations())
                pending.Push(d);
    }
}

// One record on the group component with the key as its first argument bytes.
struct GroupRecord
{
    GroupRecord(Group::Component& component, Strova::ArrayViewOfType<const wchar_t> label, Strova::Array<u8>&& args)
        : arguments(std::move(args)), record(component, label, arguments.GetView())
    {
    }
    // Must stay above record: members are made in the order declared, and record is given a view
    // of these bytes. It is also destroyed after record, so the view holds while the record
    // closes.
    Strova::Array<u8> arguments;
    Zove::Component::Record record;
};
} // namespace

// ---- construction ----

Group::Group(Zove::Core::Network& network, u8 ei, u8 eo, u8 ai, u8 ao, const Class& record) : Module(network, record)
{
    m_class = &kObjectType;
    m_component = new (Heap()) Component(GetOwnAccess(), kClass.classID, PinCounts{ei, eo, ai, ao});
    RegisterStaticComponent_(*m_component);
    // Declaring the interfaces lets a lookup on this object find them; a group's Enable thus
    // reaches a nested group as it does any child with a bypass, and that one hands the flag on to
    // its own children.
    Quib::DeclareInterface<Script::iHost>(*this, this);
    Quib::DeclareInterface<iBypass>(*this, this);
}

Group::~Group() { m_component->ClearModules(); }

// ---- pins ----

namespace
{
Zove::Core::Pin& CreatePin(Group& group, bool input, bool stereo)
{
    Zove::Core::Access& access = group.GetComponent().GetAccess();
    Zove::Core::Pin& pin = stereo ? SetNumPins::Create::AudioPin(access, input) : SetNumPins::Create::EventPin(access, input);
    // Event pins to the front, keeping their order; stereo pins follow in theirs.
    Strova::Array<Zove::Core::Pin*> events = CollectPins(group, input, Zove::EventStream::kObjectType);
    // Moving each to index 0 from the last to the first keeps their order. With E1 S1 E2 in the
    // list, E2 goes first (E2 E1 S1), then E1 (E1 E2 S1). Run forwards, the event pins would end
    // up reversed.
    for (u32 i = events.GetSize(); i-- > 0;)
        events[i]->SetIndex(access, 0);
    group.OnAddPin(pin);
    return pin;
}

Zove::Core::Pin& AddPinAction(Group& group, bool input, const Strova::ObjectClass* streamClass)
{
    const bool stereo = IsStereoClass(streamClass);
    // The class goes in as its address, which means something in this running process only: fit
    // for undo, not for a file. The record stays open until CreatePin has returned.
    GroupRecord record(group.GetComponent(), PinLabel(true, stereo, input),
                       Arguments(Group::kAddPin.value, u8(input ? 1 : 0), u64(reinterpret_cast<std::uintptr_t>(streamClass))));
    return CreatePin(group, input, stereo);
}

void RemovePinAction(Group& group, Zove::Core::Pin& pin)
{
    const Strova::ObjectClass* streamClass = pin.GetStreamClass().record;
    // Opened while the pin is still linked: PositionOf has to find it, and the begin handler
    // stores the connections that are about to go, for an undo to bring back.
    GroupRecord record(group.GetComponent(), PinLabel(false, IsStereoClass(streamClass), pin.IsInput()),
                       Arguments(Group::kRemovePin.value, u8(pin.IsInput() ? 1 : 0),
                                 u64(reinterpret_cast<std::uintptr_t>(streamClass)), PositionOf(pin)));
    group.OnRemovePin(pin);
    pin.Leave();
}

} // namespace

Zove::Core::Pin& Group::AddInput(const Strova::ObjectClass* streamClass) { return AddPinAction(*this, true, streamClass); }
Zove::Core::Pin& Group::AddOutput(const Strova::ObjectClass* streamClass) { return AddPinAction(*this, false, streamClass); }

void Group::RemoveInput(u32 index)
{
    if (Zove::Core::Pin* pin = GetPinAt(GetInputs(), index)) RemovePinAction(*this, *pin);
}

void Group::RemoveOutput(u32 index)
{
    if (Zove::Core::Pin* pin = GetPinAt(GetOutputs(), index)) RemovePinAction(*this, *pin);
}

void Group::OnSetIO(const PinCounts& counts) { AllocatePins(m_component->GetAccess(), counts); }

// ---- children ----

Module& Group::AddModule(Module& module)
{
    if (module.GetParent() == this) return module;
    Strova::Reference<Module, false> hold(&module);
    // Closes after the attach below. Its end handler stores the last child of the list, so the new
    // child must be there by then, with its UID set.
    GroupRecord record(*m_component, L"Add Module", Arguments(kAddModule.value));
    module.Initalise(GetInitPreset(module));
    // The counter holds the last UID given, so the first child after a reset gets 1. UIDOf answers
    // 0 for a module that has no UID.
    module.SetUID(++m_component->uidCounter);
    module.Attach(m_component->GetAccess());
    return module;
}

void Group::RemoveModule(Module& module)
{
    Zove::Core::Module* parent = module.GetParent();
    if (parent == this)
    {
        // Recorded as a plain count from the front; the begin handler walks the same number of
        // steps to find the child and store it while it is still attached.
        u16 position = 0;
        for (Zove::Core::Module* c = GetFirst(); c && c != &module; c = c->GetNext())
            ++position;
        // Declared before the step and the record, so it is let go after both have closed; the
        // child lives that long even if the group held the last other reference.
        Strova::Reference<Module, false> hold(&module);
        // One step: the macros' loss is recorded first, so an undo restores the module before them.
        Zove::Transaction step(*this, Strova::ArrayViewOfType<const wchar_t>(Strova::MakeView(L"Remove Module")));
        // Goes from this group up to the root, as the macros of an enclosing group may point into
        // the module that leaves.
        for (Zove::Core::Module* at = this; at; at = at->GetParent())
            if (at->IsKindOf(Module::kObjectType))
                if (Zove::Component* c = static_cast<Module*>(at)->QueryComponent(kMacros, Strova::Key("")))
                    if (c->IsKindOf(Macros::kObjectType)) static_cast<Macros*>(c)->ReleaseDestinationsIn(module);
        GroupRecord record(*m_component, L"Remove Module", Arguments(kRemoveModule.value, position));
        module.Detach(m_component->GetAccess());
    }
    else if (!parent)
        module.Detach(m_component->GetAccess());
}

Strova::Reference<Group::Recycler> Group::BeginRecycle()
{
    return Strova::Reference<Recycler>(new (Heap()) Recycler(*this));
}

Group::Recycler::Recycler(Group& g) : group(g)
{
    Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogMessage, "Group::Recycler");
    // A bare pointer: the caller's reference is what keeps the recycler alive, and reuse ends when
    // the recycler goes.
    group.GetComponent().recycler = this;
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        if (c->IsKindOf(Module::kObjectType))
        {
            auto& child = static_cast<Module&>(*c);
            Entry entry;
            entry.module = &child;
            children.Insert(child.GetUID(), std::move(entry));
        }
}

Group::Recycler::~Recycler()
{
    // Clears the pointer only if it is still this recycler's, so one that lives on after a newer
    // one has started does not switch the newer one off.
    if (group.GetComponent().recycler == this) group.GetComponent().recycler = nullptr;
    Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogMessage, "Group::~Recycler");
}

// ---- connections ----

bool Group::AddDestination(Zove::Core::Pin& source, Zove::Core::Pin& destination)
{
    // The key is the only argument. The handlers store the whole connection block of the group,
    // not this pair, so one form of record serves all three connection edits.
    GroupRecord record(*m_component, L"Add Destination", Arguments(kConnect.value));
    return source.AddDestination(m_component->GetAccess(), destination);
}

void Group::RemoveSource(Zove::Core::Pin& input)
{
    GroupRecord record(*m_component, L"Remove Source", Arguments(kConnect.value));
    input.RemoveSource(m_component->GetAccess());
}

void Group::RemoveDestinations(Zove::Core::Pin& source)
{
    GroupRecord record(*m_component, L"Remove Destinations", Arguments(kConnect.value));
    source.RemoveDestinations(m_component->GetAccess());
}

// ---- bypass ----

void Group::Enable(bool enable)
{
    static NullBypass null;
    for (Zove::Core::Module* c = GetFirst(); c; c = c->GetNext())
    {
        iBypass* bypass = Quib::FindInterface<iBypass>(*c);
        (bypass ? bypass : &null)->Enable(enable);
    }
    Zove::Module::Notify(*this, 0);
}

bool Group::Enabled() const
{
    bool any = false;
    for (const Zove::Core::Module* c = GetFirst(); c; c = c->GetNext())
        if (const iBypass* bypass = Quib::FindInterface<iBypass>(*c))
        {
            if (bypass->Enabled()) return true;
            any = true;
        }
    return !any;
}

// ---- properties ----

void Group::OnSetProperty2(Strova::Address address, const void* value)
{
    if (value && address.GetKey() == Strova::Key("Update") &&
        address.GetTypeIndex() == Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Detail::Message>::value))
    {
        m_component->CountChange();
        MarkRecompile();
        GetMetaData().GetSignal().Notify(0);
        return;
    }
    Module::OnSetProperty2(address, value);
}

namespace
{
using LegacyMap = Strova::Sequence<u64, Strova::Key>;

Strova::ArrayViewOfType<const char> ModuleTypeOf(Group& group, Strova::ArrayViewOfType<const char> first)
{
    if (CategoryOf(group) != 3) return first;
    Strova::Array<Strova::ArrayViewOfType<const char>> found;
    auto add = [&found](Strova::ArrayViewOfType<const char> text)
    {
        for (const auto& t : found)
            if (t == text) return;
        found.Push(text);
    };
    VisitChildren(group,
                  [&](Module& module)
                  {
                      // This test and the next come before the category test, so a child that
                      // passes one of them is typed by it whatever its category.
                      if (DerivesFrom(module, Strova::Key("KeySplit")))
                      {
                          add(Lirrow::kTypeInstrument);
                          return false;
                      }
                      if (DerivesFrom(module, Strova::Key("EventPlayer")))
                      {
                          add(Lirrow::kTypeSequence);
                          return false;
                      }
                      if (CategoryOf(module) == 3)
                      {
                          add(Lirrow::GetModuleType(module));
                          return false;
                      }
                      return true;
                  });
    // One type found is the answer. With several, sequence wins if it is among them, else the
    // group counts as an instrument; finding none also gives instrument.
    if (found.GetSize() == 1) return found[0];
    for (const auto& t : found)
        if (t == Lirrow::kTypeSequence) return t;
    return Lirrow::kTypeInstrument;
}
} // namespace

void Group::OnGetProperty2(Strova::Address address, void* value)
{
    // The branches below write through value, so null goes straight to the base class.
    if (!value) return Module::OnGetProperty2(address, value);
    const u32 type = address.GetTypeIndex();
    const Strova::Key key = address.GetKey();
    if (type == Strova::RunTimeTypeIndex<WText>::value && key == kDefaultLabel)
    {
        *static_cast<WText*>(value) = WText(L"New Group");
        return;
    }
    if (type == Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value) && key == Strova::Key(""))
    {
        // The base class fills in the metadata first, so the bank set below for a nested group is
        // not overwritten by it.
        Module::OnGetProperty2(address, value);
        Zove::Core::Module* owner = GetParent();
        if (owner && owner->IsKindOf(kObjectType))
            Nimbrel::SetMetaData(*static_cast<Strova::Data::Dynamic*>(value), Nimbrel::Enum, Lirrow::kBank,
                                 Strova::ArrayViewOfType<const char>("Group"), false);
        return;
    }
    if (type == Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value && key == Lirrow::kModuleType)
    {
        Module::OnGetProperty2(address, value);
        auto& text = *static_cast<Strova::ArrayViewOfType<const char>*>(value);
        text = ModuleTypeOf(*this, text);
        return;
    }
    if (type == Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<LegacyMap>::value))
    {
        auto& map = *static_cast<LegacyMap*>(value);
        if (key == Strova::Key("Params"))
        {
            for (u32 i = 0; i < 1024; ++i)
                map.Insert(i, Strova::Key(i));
            return;
        }
        if (key == Strova::Key("ParameterSets"))
        {
            u64 letters = 0;
            // Copies the eight letters, without the closing zero, as the number's raw bytes, so
            // the value depends on the machine's byte order.
            std::memcpy(&letters, "ParamSet", 8);
            map.Insert(letters, kMacros);
            return;
        }
    }
    Module::OnGetProperty2(address, value);
}

void Group::OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object)
{
    // A group is "Group" to scripts whatever its class record is named, so the module's own
    // class-name rule is passed over.
    if (!object.IsNull() && address.GetKey() == Strova::Key("type") && object->IsKindOf(Strova::VM::String::kObjectType))
    {
        static_cast<Strova::VM::String&>(*object).SetText(Strova::MakeView(L"Group"));
        Zove::Module::OnStoreObject(address, std::move(object));
        return;
    }
    Module::OnStoreObject(address, std::move(object));
}

void Group::OnConnect(Strova::Flags<u8> flags, TProcessInfo<true>& info)
{
    // Drops bit 0 and passes the other flags on: 7 becomes 6.
    Module::OnConnect(Strova::Flags<u8>(u8(flags.value & ~1u)), info);
}

void Group::OnCollectResources(Resources& resources) const
{
    using Texts = Strova::VM::DynamicArray<Strova::VM::String>;
    Strova::Object* stored = nullptr;
    OnQueryObject(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Texts>::value), Strova::Key("resources")),
                  stored);
    if (const Texts::Generic* texts = stored ? Texts::Of(*stored) : nullptr)
        for (u32 i = 0; i < Texts::GetSize(*texts); ++i)
        {
            const Strova::Array<wchar_t>& path = Texts::Get(*texts, i).GetText();
            // The first entry for a path stays. A path listed here keeps the type 0 even if a
            // snapshot names it as a sample further down.
            if (!resources.SearchValue(path)) resources.Insert(path, 0);
        }
    if (const Zove::Component* found = QueryComponent(kSnapshots, Strova::Key("")))
    {
        Snapshots::Paths samples;
        static_cast<const Snapshots*>(found)->CollectSamples(samples);
        for (const auto& item : samples)
            if (!resources.SearchValue(item.key)) resources.Insert(item.key, Strova::RunTimeTypeIndex<DSP::Sample>::value);
    }
    for (const Zove::Core::Module* c = GetFirst(); c; c = c->GetNext())
        if (c->IsKindOf(Zove::Module::kObjectType)) static_cast<const Zove::Module*>(c)->CollectResources(resources);
}

void Group::OnRelocateResources(const Relocation& map)
{
    // The snapshots name samples too: a recall after the move must find them.
    if (Zove::Component* found = QueryComponent(kSnapshots, Strova::Key("")))
        static_cast<Snapshots*>(found)->RelocateSamples(map);
    for (Zove::Core::Module* c = GetFirst(); c; c = c->GetNext())
        if (c->IsKindOf(Zove::Module::kObjectType)) static_cast<Zove::Module*>(c)->RelocateResources(map);
}

Zove::Component* Group::OnCreateComponent(Strova::Key component, Strova::Key instance)
{
    if (instance == Strova::Key(""))
    {
        if (component == kSnapshots) return Snapshots::Create(GetOwnAccess());
        if (component == kMacros) return new (Heap()) Macros(GetOwnAccess());
    }
    return Module::OnCreateComponent(component, instance);
}

Strova::Array<wchar_t> Group::OnGetFileExtension() const { return Strova::Array<wchar_t>(kFileExtension); }

Strova::u32 GetChunkContext()
{
    // Copies the value out, since the pointer is good only while the scope that set it lives.
    // Inside a ChildScope of the chunk code this is 1.
    const unsigned int* current = Strova::Detail::ScopeOf<unsigned int>::GetCurrent();
    return current ? *current : 0;
}
} // namespace Tessaline::Engine

namespace Tessaline::Lirrow
{
Strova::ArrayViewOfType<const char> GetModuleType(Zove::Module& module)
{
    Strova::ArrayViewOfType<const char> type;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, kModuleType),
                          &type);
    return type;
}
} // namespace Tessaline::Lirrow
