/*
 * Turns a group's children and connections into bytes and back, for saved chunks and for undo
 * records alike. A body holds pin counts, the UID counter, the children and then the connections,
 * and it is read in that order because a connection names a child by UID and a pin by position.
 * The transaction handlers use the same child and connection code to store the state around an
 * edit, and OnUndo plays it back. A ChildScope marks the coding of children and counts the nesting
 * on the thread. While a recycler lives, decoding takes existing children back instead of making
 * new ones.
 */
#include "engine/groups/factory_table.h"
#include "engine/groups/group.h"
#include "engine/utilities.h"
#include "strova/core/debug.h"
#include "strova/data/codec.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/preset.h"

#include <vector>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
constexpr u64 kLegacyEventStream = 0xBFD892D7DF1AA193ull;
constexpr u32 kCodingChildren = 1;
// The legacy class key, then the rest is the child's blob: no size to guard it.
constexpr u32 kLegacyHeader = 12;

// Per thread, so decoding on two threads does not add up their depths.
thread_local u32 t_depth = 0;

// The chunk context while a group codes its children and connections, and the nesting depth.
struct ChildScope
{
    ChildScope() : scope(value) { ++t_depth; }
    ~ChildScope() { --t_depth; }
    // Declared before scope, which is handed this member: members are set up in the order
    // declared.
    unsigned int value = kCodingChildren;
    Strova::Detail::ScopeOf<unsigned int> scope;
};

void Warn(const char* text) { Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning, text); }

template <class F> void ForEachChild(Group& group, F&& f)
{
    for (Zove::Core::Module* c = group.GetFirst(); c;)
    {
        Zove::Core::Module* next = c->GetNext();
        f(*c);
        c = next;
    }
}


u32 UIDOf(const Zove::Core::Module& module)
{
    return module.IsKindOf(Module::kObjectType) ? static_cast<const Module&>(module).GetUID() : 0;
}

bool IsEventPin(const Zove::Core::Pin& pin) { return pin.GetStreamClass().record == &Zove::EventStream::kObjectType; }

// A child of a class this build lacks is made without pins, while the block holds one entry for
// each output of the module it stands for: read as they come, its entries would land on the
// children after it. Gives each such child the inputs the descriptors name and the outputs its
// entries take, of the kind of the pins they meet (stereo where none tells). Answers how many
// entries may be read: all, or, when the placeholders' shares cannot be told apart (classes
// that may differ in outputs), those before the first placeholder.
u32 GivePlaceholdersPins(Group& group, Strova::Data::Decoder block)
{
    constexpr u32 kAll = 0xFFFFFFFFu;
    std::vector<Zove::Core::Module*> children;
    std::vector<bool> bare;
    u32 placeholders = 0, known = 0, beforeFirst = 0;
    bool oneClass = true;
    Strova::Key storedClass;
    known = group.GetInputs().GetCount();
    beforeFirst = known;
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
    {
        const Module* m = c->IsKindOf(Module::kObjectType) ? static_cast<const Module*>(c) : nullptr;
        // A placeholder that already has pins is counted with the known children; only bare ones
        // are worked out here.
        const bool placeholder = m && m->GetClass().classID == Strova::Key("Unknown") &&
                                 !c->GetInputs().GetCount() && !c->GetOutputs().GetCount();
        children.push_back(c);
        bare.push_back(placeholder);
        if (placeholder)
        {
            if (placeholders++ && m->OnGetClassID() != storedClass) oneClass = false;
            storedClass = m->OnGetClassID();
        }
        else
        {
            known += c->GetOutputs().GetCount();
            // Stops growing at the first placeholder. With 2 group inputs, a child of 1 output, a
            // placeholder and a child of 2 outputs, beforeFirst is 3 and known is 5.
            if (!placeholders) beforeFirst = known;
        }
    }
    if (!placeholders) return kAll;

    std::vector<std::vector<u64>> entries;
    while (!block.IsAtEnd())
    {
        const u16 count = block.Read<u16>();
        if (!block.CanHold(count, 8)) break;
        std::vector<u64>& entry = entries.emplace_back(count);
        for (u64& descriptor : entry)
            descriptor = block.Read<u64>();
    }
    // Entries beyond the known sources belong to the placeholders. With 9 entries and 5 known, two
    // placeholders of one class get 2 outputs each; 10 entries would leave 5, which two cannot
    // share evenly, and reading is cut at beforeFirst.
    const u32 spare = entries.size() > known ? u32(entries.size() - known) : 0;
    if (spare % placeholders || (spare && !oneClass))
    {
        Warn("The pins of a module of a missing class cannot be told: its connections and those after it are not read");
        return beforeFirst;
    }
    const u32 outputs = spare / placeholders;

    // -1 where nothing tells a pin's kind yet, else 1 for an event pin and 0 for a stereo one.
    const auto kindOf = [&](u64 descriptor) -> int
    {
        Zove::Core::Module* owner = &group;
        if (descriptor & 1)
        {
            owner = GetChildByID(group, u32(descriptor >> 32));
            if (!owner) return -1;
            for (std::size_t i = 0; i < children.size(); ++i)
                if (children[i] == owner && bare[i]) return -1;
        }
        Zove::Core::Pin::PinList& list = descriptor & 2 ? owner->GetInputs() : owner->GetOutputs();
        const Zove::Core::Pin* pin = GetPinAt(list, u32(descriptor >> 16) & 0xFFFF);
        return pin ? int(IsEventPin(*pin)) : -1;
    };
    // The source of each entry: its kind, and which placeholder output it is, if any.
    struct Source
    {
        int kind;
        std::size_t child;
    };
    // Must list the pins in the order of ForEachSource, as entry e is taken to belong to source e.
    // The placeholders' outputs are put in with kind -1 although the pins do not exist yet.
    std::vector<Source> sources;
    const std::size_t none = children.size();
    for (Zove::Core::Pin& pin : group.GetInputs())
        sources.push_back({int(IsEventPin(pin)), none});
    for (std::size_t i = 0; i < children.size(); ++i)
        if (bare[i])
            for (u32 k = 0; k < outputs; ++k)
                sources.push_back({-1, i});
        else
            for (Zove::Core::Pin& pin : children[i]->GetOutputs())
                sources.push_back({int(IsEventPin(pin)), none});
    // The first destination whose kind is known settles the source's; a source with no such
    // destination stays at -1 and becomes stereo.
    for (std::size_t e = 0; e < sources.size() && e < entries.size(); ++e)
        if (sources[e].kind < 0)
            for (u64 descriptor : entries[e])
                if ((sources[e].kind = kindOf(descriptor)) >= 0) break;

    std::vector<std::vector<int>> inputs(children.size());
    for (std::size_t e = 0; e < sources.size() && e < entries.size(); ++e)
        for (u64 descriptor : entries[e])
        {
            const u32 position = u32(descriptor >> 16) & 0xFFFF;
            // Only inputs of children are wanted, so both low bits must be set; 0xFFFF is what
            // Descriptor writes for a pin it did not find.
            if ((descriptor & 3) != 3 || position == 0xFFFF) continue;
            Zove::Core::Module* owner = GetChildByID(group, u32(descriptor >> 32));
            for (std::size_t i = 0; i < children.size(); ++i)
                if (children[i] == owner && bare[i])
                {
                    // The highest position named sets how many inputs there are. If position 2
                    // comes first, three are noted, and 0 and 1 stay at -1 unless another entry
                    // tells their kind.
                    if (inputs[i].size() <= position) inputs[i].resize(position + 1, -1);
                    if (inputs[i][position] < 0) inputs[i][position] = sources[e].kind;
                }
        }

    // Follows the sources in the same order as above, stepping over the known outputs, so that
    // sources[e] is the right one when a placeholder's outputs are made.
    std::size_t e = group.GetInputs().GetCount();
    for (std::size_t i = 0; i < children.size(); ++i)
    {
        if (!bare[i])
        {
            e += children[i]->GetOutputs().GetCount();
            continue;
        }
        Zove::Core::Access& access = children[i]->GetOwnAccess();
        for (int kind : inputs[i])
            kind > 0 ? SetNumPins::Create::EventPin(access, true) : SetNumPins::Create::AudioPin(access, true);
        for (u32 k = 0; k < outputs; ++k, ++e)
            sources[e].kind > 0 ? SetNumPins::Create::EventPin(access, false) : SetNumPins::Create::AudioPin(access, false);
    }
    return kAll;
}

// The source pins in their stored order: the group's inputs, then each child's outputs.
template <class F> void ForEachSource(const Group& group, F&& f)
{
    // An entry in the stored block bears no name, only its turn in this walk, so writing and
    // reading must both go through here. f answers false to end the whole walk.
    for (Zove::Core::Pin& pin : const_cast<Group&>(group).GetInputs())
        if (!f(pin)) return;
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        for (Zove::Core::Pin& pin : c->GetOutputs())
            if (!f(pin)) return;
}

u64 Descriptor(const Group& group, const Zove::Core::Pin& destination)
{
    // Bit 0 says the pin is on a child, bit 1 that it is an input; bits 16 to 31 hold its position
    // and the high half the child's UID. Input 2 of the child with UID 5 is 0x500020003; output 0
    // of the group itself is 0.
    const Zove::Core::Module& owner = destination.GetModule();
    const Zove::Core::Pin::PinList& list = destination.IsInput() ? owner.GetInputs() : owner.GetOutputs();
    u64 position = 0xFFFF;
    u64 i = 0;
    for (const Zove::Core::Pin& p : list)
    {
        if (&p == &destination)
        {
            position = i;
            break;
        }
        ++i;
    }
    u64 descriptor = position << 16;
    if (destination.IsInput()) descriptor |= 2;
    if (&owner != &group) descriptor |= 1 | u64(UIDOf(owner)) << 32;
    return descriptor;
}

// A descriptor can name only pins of the group and of its direct children, so a connection to
// anything else is left out of the block.
bool BelongsTo(const Group& group, const Zove::Core::Pin& pin)
{
    const Zove::Core::Module& owner = pin.GetModule();
    return &owner == &group || owner.GetParent() == &group;
}

// The pin counts of an older body's layout.
PinCounts ReadLegacyLayout(Strova::Data::Decoder& body)
{
    const u32 layout = body.Read<u32>() & 0xFFFF;
    if (layout == 1)
    {
        const u8 ei = body.Read<u8>(), eo = body.Read<u8>(), ai = body.Read<u8>(), ao = body.Read<u8>();
        return {ei, eo, ai, ao};
    }
    if (layout != 0) return {u8(0), u8(0), u8(0), u8(0)};
    const u16 inputs = body.Read<u16>();
    const u16 outputs = body.Read<u16>();
    u32 counts[4] = {0, 0, 0, 0};
    // Checked before the loops, so counts larger than the input holds give no pins instead of a
    // long run of failed reads.
    if (!body.CanHold(u64(inputs) + outputs, 8)) return {u8(0), u8(0), u8(0), u8(0)};
    // Slots 0 and 1 count event inputs and outputs, 2 and 3 the other ones. Two inputs, one of
    // them an event stream, give 1 in slot 0 and 1 in slot 2.
    for (u32 i = 0; i < inputs; ++i)
        ++counts[body.Read<u64>() == kLegacyEventStream ? 0 : 2];
    for (u32 i = 0; i < outputs; ++i)
        ++counts[body.Read<u64>() == kLegacyEventStream ? 1 : 3];
    return {u8(counts[0]), u8(counts[1]), u8(counts[2]), u8(counts[3])};
}
} // namespace

// ---- the component ----

Group::Component::Component(Zove::Core::Access& access, Strova::Key key, const PinCounts& d)
    : EngineComponent(access, key, kPersistent), defaults(d), m_access(&access)
{
    m_factory = &AquireModuleFactory(GetModule().GetTopNetwork());
}

void Group::Component::ClearModules()
{
    // Also while the group is being destroyed, when it is no longer a Group.
    Zove::Core::Module& group = GetModule();
    // Asks for the first child anew each time, since a detach takes it off the list.
    while (Zove::Core::Module* child = group.GetFirst())
    {
        if (child->IsKindOf(Zove::Module::kObjectType))
            static_cast<Zove::Module*>(child)->Detach(*m_access);
        else
            child->Detach(*m_access);
    }
}

bool Group::Component::OnReleaseData(void*)
{
    ClearModules();
    return true;
}

void Group::Component::OnReset()
{
    Group& group = GetGroup();
    AllocatePins(*m_access, defaults);
    ClearModules();
    // A direct connection from a group input to an output does not go away with the children, so
    // it is cut here.
    for (Zove::Core::Pin& pin : group.GetOutputs())
        pin.RemoveSource(*m_access);
    // The product is 1 only when there is one stereo input and one stereo output; such an empty
    // group then lets its signal straight through.
    if (defaults.Get<2>() * defaults.Get<3>() == 1)
    {
        Strova::Array<Zove::Core::Pin*> in = CollectPins(group, true, Zove::StereoStream::kObjectType);
        Strova::Array<Zove::Core::Pin*> out = CollectPins(group, false, Zove::StereoStream::kObjectType);
        if (!in.Empty() && !out.Empty()) in[0]->AddDestination(*m_access, *out[0]);
    }
    uidCounter = 0;
}

Strova::u16 Group::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    const Group& group = GetGroup();
    encoder.Append(PackPinCounts(defaults));
    encoder.Append(PackPinCounts(GetIO(group)));
    ChildScope scope;
    encoder.Append(uidCounter);
    u16 count = 0;
    for (const Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        count += c->IsKindOf(Zove::Module::kObjectType) ? 1 : 0;
    encoder.Append(count);
    for (const Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
        if (c->IsKindOf(Zove::Module::kObjectType)) StoreModule(encoder, static_cast<const Zove::Module&>(*c));
    StoreConnections<false>(encoder);
    return 1;
}

void Group::Component::StoreModule(Strova::Data::Encoder& encoder, const Zove::Module& child) const
{
    const u32 at = encoder.GetSize();
    // Room for the size, filled in at the end. It counts the UID, the class and the blob but not
    // itself: a blob of 20 bytes gives 28.
    encoder.Append(u32(0));
    encoder.Append(UIDOf(child));
    encoder.Append(child.OnGetClassID().value);
    child.Encode(encoder);
    const u32 size = encoder.GetSize() - at - 4;
    // The buffer's address is asked for only now, as the writes before may have moved it.
    std::memcpy(encoder.GetOutput().GetData() + at, &size, 4);
}

template <bool kSized> void Group::Component::StoreConnections(Strova::Data::Encoder& encoder) const
{
    const Group& group = GetGroup();
    const u32 at = encoder.GetSize();
    if constexpr (kSized) encoder.Append(u32(0));
    ForEachSource(group,
                  [&](Zove::Core::Pin& source)
                  {
                      u16 count = 0;
                      for (const Zove::Core::Pin* d : source.GetDestinations())
                          count += BelongsTo(group, *d) ? 1 : 0;
                      // Written even when it is 0, as each source needs its entry for the order to
                      // hold.
                      encoder.Append(count);
                      for (const Zove::Core::Pin* d : source.GetDestinations())
                          if (BelongsTo(group, *d)) encoder.Append(Descriptor(group, *d));
                      return true;
                  });
    if constexpr (kSized)
    {
        const u32 size = encoder.GetSize() - at - 4;
        std::memcpy(encoder.GetOutput().GetData() + at, &size, 4);
    }
}

template <bool kSized> void Group::Component::RestoreConnections(Strova::Data::Decoder& decoder)
{
    Group& group = GetGroup();
    // Without a size the block is whatever is left, read on a copy whose cursor is handed back at
    // the end. With one, it is cut to its own window, so a bad entry cannot read into what
    // follows.
    Strova::Data::Decoder body = decoder;
    if constexpr (kSized)
    {
        const u32 size = decoder.Read<u32>();
        const u32 n = size < decoder.GetRemaining() ? size : decoder.GetRemaining();
        const u8* block = decoder.Take(n);
        body = Strova::Data::Decoder(block, n);
        // A block that claims more than is there is read as far as it goes.
        if (n < size) decoder.Fail();
    }
    u32 readable = GivePlaceholdersPins(group, body);
    ForEachSource(group,
                  [&](Zove::Core::Pin& source)
                  {
                      // With readable at 3, three sources are read and the fourth ends the walk.
                      // Sources that are not reached keep the connections they have.
                      if (body.IsAtEnd() || !readable--) return false;
                      // The entry replaces what the source had, so undo can read a block over live
                      // connections.
                      source.RemoveDestinations(*m_access);
                      const u16 count = body.Read<u16>();
                      if (!body.CanHold(count, 8)) return false;
                      for (u32 i = 0; i < count; ++i)
                      {
                          const u64 descriptor = body.Read<u64>();
                          Zove::Core::Module* owner = &group;
                          if (descriptor & 1)
                          {
                              owner = GetChildByID(group, u32(descriptor >> 32));
                              // The descriptor is already read in full, so passing it over leaves
                              // the cursor on the next one.
                              if (!owner) continue;
                          }
                          Zove::Core::Pin::PinList& list = descriptor & 2 ? owner->GetInputs() : owner->GetOutputs();
                          const u32 position = u32(descriptor >> 16) & 0xFFFF;
                          if (position >= list.GetCount())
                          {
                              Warn("Missing PIN");
                              continue;
                          }
                          source.AddDestination(*m_access, *GetPinAt(list, position));
                      }
                      return true;
                  });
    if constexpr (!kSized) decoder = body;
}

template <bool kReuse, bool kLegacy> Module* Group::Component::RestoreModule(Strova::Data::Decoder& decoder)
{
    u32 uid = 0;
    Strova::Key classID;
    Strova::Data::Decoder blob;
    if constexpr (kLegacy)
    {
        if (decoder.GetRemaining() < kLegacyHeader) return nullptr;
        uid = decoder.Read<u32>();
        classID = Zove::Detail::FromLegacyClassKey(decoder.Read<u64>());
        blob = Strova::Data::Decoder(decoder.GetCursor(), decoder.GetRemaining());
    }
    else
    {
        if (decoder.GetRemaining() < 12) return nullptr;
        const u32 size = decoder.Read<u32>();
        // A record holds its UID and class at least, and lies inside the body.
        if (size < 8 || size > decoder.GetRemaining())
        {
            decoder.Fail();
            return nullptr;
        }
        // Moves the caller past the whole record at once, so whatever the child does with its
        // blob, the next record is found.
        const u8* record = decoder.Take(size);
        Strova::Data::Decoder header(record, 8);
        uid = header.Read<u32>();
        classID = Strova::Key(header.Read<u32>());
        blob = Strova::Data::Decoder(record + 8, size - 8);
    }

    Group& group = GetGroup();
    Zove::Network& network = group.GetTopNetwork();
    Strova::Reference<Module, false> child;
    if constexpr (kReuse)
    {
        if (recycler)
            if (Recycler::Entry* entry = recycler->children.SearchValue(uid))
                if (!entry->used && entry->module->GetClass().classID == classID)
                {
                    entry->used = true;
                    child = entry->module;
                }
    }
    if (child.IsNull())
    {
        Module* made = CreateModule(network, classID);
        if (!made)
        {
            Warn("No module class for a stored child");
            if constexpr (kLegacy) decoder.Fail();
            return nullptr;
        }
        child = made;
    }
    // In the sized form the answer is not looked at: the next record's place is known, and the
    // child is kept with what it could read.
    const bool decoded = child->Decode(blob);
    if constexpr (kLegacy)
    {
        // Without a size, the next record starts where the child's reader stopped; a child
        // that could not be read leaves no place to go on from.
        if (!decoded || blob.HasFailed())
        {
            decoder.Fail();
            return nullptr;
        }
        // Both cursors run over the same bytes, so their difference is the length of the child's
        // blob.
        decoder.Skip(u32(blob.GetCursor() - decoder.GetCursor()));
    }
    child->SetUID(uid);
    // A group that redo brings back from its own add record holds the counter it had then,
    // before the children that follow were added; and a chunk saved so holds a counter below
    // its children's UIDs. Either way the next new child must not take a UID in use.
    if (uid > uidCounter) uidCounter = uid;
    child->Attach(*m_access);
    return child.Get();
}

void Group::Component::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    Group& group = GetGroup();
    // With a recycler the children stay, cut off from one another, to be taken back by UID;
    // without one they all go.
    if (recycler)
        ForEachChild(group,
                     [&](Zove::Core::Module& child)
                     {
                         for (Zove::Core::Pin& pin : child.GetInputs())
                             pin.Disconnect(*m_access);
                         for (Zove::Core::Pin& pin : child.GetOutputs())
                             pin.Disconnect(*m_access);
                     });
    else
        ClearModules();

    PinCounts counts;
    if (version == 1)
    {
        defaults = UnpackPinCounts(body.Read<u32>());
        counts = UnpackPinCounts(body.Read<u32>());
    }
    else if (version == 0)
    {
        group.EnableComponent2(kMacros, Strova::Key(""));
        group.EnableComponent2(kSnapshots, Strova::Key(""));
        counts = ReadLegacyLayout(body);
    }
    else
        return;
    if (body.HasFailed()) return;
    AllocatePins(*m_access, counts);

    // An outermost group decodes at depth 0, and each level adds one ChildScope. At 64 the group
    // has its pins but reads no children, which bounds the recursion.
    if (t_depth >= kMaxDepth)
    {
        Warn("Groups nested too deep: the inner children are not read");
        return;
    }
    ChildScope scope;
    uidCounter = body.Read<u32>();
    const u16 n = body.Read<u16>();
    for (u32 i = 0; i < n && !body.HasFailed(); ++i)
    {
        Module* child = nullptr;
        if (version == 1)
            child = recycler ? RestoreModule<true, false>(body) : RestoreModule<false, false>(body);
        else
            child = recycler ? RestoreModule<true, true>(body) : RestoreModule<false, true>(body);
        if (!child) break;
    }
    // Runs even after a failed read, so that children not taken back do not stay behind.
    if (recycler)
        for (auto& item : recycler->children)
            if (!item.value.used && item.value.module->GetParent() == &group) item.value.module->Detach(*m_access);
    if (body.HasFailed()) return;
    if (version == 1)
        RestoreConnections<false>(body);
    else
        RestoreConnections<true>(body);
}

// ---- undo ----

void Group::Component::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& before)
{
    // An added pin or module stores nothing here: undoing it needs only to take away the last one.
    const u32 key = arguments.Read<u32>();
    if (key == kRemoveModule.value)
    {
        const u16 position = arguments.Read<u16>();
        Zove::Core::Module* child = GetGroup().GetFirst();
        for (u32 i = 0; child && i < position; ++i)
            child = child->GetNext();
        ChildScope scope;
        if (child && child->IsKindOf(Zove::Module::kObjectType)) StoreModule(before, static_cast<Zove::Module&>(*child));
        // Taken before the detach, so it includes the connections of the child that goes. OnUndo
        // reads the child first and this block second.
        StoreConnections<true>(before);
    }
    else if (key == kRemovePin.value || key == kConnect.value)
    {
        ChildScope scope;
        StoreConnections<true>(before);
    }
}

void Group::Component::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& after)
{
    const u32 key = arguments.Read<u32>();
    {
        ChildScope scope;
        // A removal stores no state after the edit: redo carries it out again from the arguments
        // and the before block.
        if (key == kConnect.value)
            StoreConnections<true>(after);
        else if (key == kAddModule.value)
            if (Zove::Core::Module* last = GetGroup().GetLast())
                if (last->IsKindOf(Zove::Module::kObjectType)) StoreModule(after, static_cast<Zove::Module&>(*last));
    }
    after.Append(Strova::Data::kBool_2_Char[1]);
}

namespace
{
Zove::Core::Pin* LastPinOfClass(Zove::Core::Pin::PinList& list, const Strova::ObjectClass* streamClass)
{
    // From the back, as an added pin goes behind those of its class.
    for (Zove::Core::Pin* pin = list.GetLast(); pin; pin = pin->GetPrev())
        if (pin->GetStreamClass().record == streamClass) return pin;
    return nullptr;
}

void SkipSizedBlock(Strova::Data::Decoder& decoder) { decoder.Skip(decoder.Read<u32>()); }

// Steps over one stored child record.
u32 SkipChildRecord(Strova::Data::Decoder& decoder, u32& uid)
{
    const u32 size = decoder.Read<u32>();
    // Reads the UID through a second decoder, so the first still stands right after the size and
    // the skip covers the whole record.
    Strova::Data::Decoder record(decoder.GetCursor(), decoder.GetRemaining());
    uid = record.Read<u32>();
    decoder.Skip(size);
    return size;
}
} // namespace

void Group::Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    Group& group = GetGroup();
    // The record holds the arguments, then the before block, then the after block. Changes are
    // made directly on the pins and children, without a GroupRecord, so replaying one adds none.
    const u32 key = record.Read<u32>();
    ChildScope scope;
    if (key == kAddPin.value || key == kRemovePin.value)
    {
        const bool input = record.Read<u8>() != 0;
        const auto* streamClass = reinterpret_cast<const Strova::ObjectClass*>(std::uintptr_t(record.Read<u64>()));
        const bool stereo = streamClass == &Zove::StereoStream::kObjectType;
        Zove::Core::Pin::PinList& list = input ? group.GetInputs() : group.GetOutputs();
        // True for the undo of an add (true != false) and the redo of a remove (false != true);
        // the other two cases make a pin.
        const bool removing = (key == kAddPin.value) != redo;
        u16 position = 0xFFFF;
        if (key == kRemovePin.value) position = record.Read<u16>();
        if (removing)
        {
            Zove::Core::Pin* pin = key == kAddPin.value ? LastPinOfClass(list, streamClass) : GetPinAt(list, position);
            if (!pin) return;
            group.OnRemovePin(*pin);
            pin->Leave();
            return;
        }
        Zove::Core::Pin& pin =
            stereo ? SetNumPins::Create::AudioPin(*m_access, input) : SetNumPins::Create::EventPin(*m_access, input);
        if (key == kAddPin.value)
        {
            Strova::Array<Zove::Core::Pin*> events = CollectPins(group, input, Zove::EventStream::kObjectType);
            for (u32 i = events.GetSize(); i-- > 0;)
                events[i]->SetIndex(*m_access, 0);
            group.OnAddPin(pin);
            return;
        }
        pin.SetIndex(*m_access, position);
        group.OnAddPin(pin);
        // Only after the pin is back at its place, since the block's entries and positions count
        // it.
        RestoreConnections<true>(record);
        return;
    }
    if (key == kAddModule.value)
    {
        if (!redo)
        {
            if (Zove::Core::Module* last = group.GetLast())
                static_cast<Zove::Module*>(last)->Detach(*m_access);
            return;
        }
        RestoreModule<false, false>(record);
        return;
    }
    if (key == kRemoveModule.value)
    {
        const u16 position = record.Read<u16>();
        if (!redo)
        {
            // The child comes back at the end of the list and is then moved; its index has to be
            // right before the connections are read, as their entries follow the child order.
            if (Module* child = RestoreModule<false, false>(record))
                child->SetIndex(position);
            RestoreConnections<true>(record);
            return;
        }
        u32 uid = 0;
        SkipChildRecord(record, uid);
        if (Module* child = GetChildByID(group, uid)) child->Detach(*m_access);
        return;
    }
    if (key == kConnect.value)
    {
        // Undo reads the first block, the state before; redo steps over it to the second, the
        // state after.
        if (redo) SkipSizedBlock(record);
        RestoreConnections<true>(record);
    }
}

template void Group::Component::StoreConnections<true>(Strova::Data::Encoder&) const;
template void Group::Component::StoreConnections<false>(Strova::Data::Encoder&) const;
template void Group::Component::RestoreConnections<true>(Strova::Data::Decoder&);
template void Group::Component::RestoreConnections<false>(Strova::Data::Decoder&);
template Module* Group::Component::RestoreModule<false, false>(Strova::Data::Decoder&);
template Module* Group::Component::RestoreModule<true, false>(Strova::Data::Decoder&);
template Module* Group::Component::RestoreModule<false, true>(Strova::Data::Decoder&);
template Module* Group::Component::RestoreModule<true, true>(Strova::Data::Decoder&);

// ---- the module chunk ----

bool Group::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    if (version == kVeskClass.chunkVersion)
    {
        Module::OnDecodeChunk(version, decoder, session, error);
        return true;
    }
    auto headerKey = [&decoder]() -> u32
    {
        // A copy of the decoder, so looking at the key moves nothing: four bytes of size, then the
        // key.
        Strova::Data::Decoder peek(decoder.GetCursor(), decoder.GetRemaining());
        peek.Skip(4);
        return peek.Read<u32>();
    };
    auto skip = [&decoder]()
    {
        if (decoder.GetRemaining() < kLegacyHeader) return;
        // The size counts only what follows the twelve header bytes: 20 means 32 bytes in all. A
        // size past the end goes to the end.
        const u32 size = decoder.Read<u32>();
        decoder.Skip(8);
        decoder.Skip(size < decoder.GetRemaining() ? size : decoder.GetRemaining());
    };
    // The parts of an older chunk are taken in a fixed order, so these calls must keep it: the
    // standard component, the group's own, perhaps one keyed XY that is passed over, the macros,
    // one passed over whatever its key, the snapshots.
    LegacyImportComponentChunk(GetStandard(), decoder, session);
    LegacyImportComponentChunk(*m_component, decoder, session);
    if (decoder.GetRemaining() >= kLegacyHeader && headerKey() == Strova::Key("XY").value) skip();
    if (decoder.GetRemaining() >= kLegacyHeader)
        if (Zove::Component* macros = EnableComponent2(kMacros, Strova::Key("")))
            LegacyImportComponentChunk(*macros, decoder, session);
    skip();
    if (decoder.GetRemaining() >= kLegacyHeader)
        if (Zove::Component* snapshots = EnableComponent2(kSnapshots, Strova::Key("")))
            LegacyImportComponentChunk(*snapshots, decoder, session);
    return true;
}
} // namespace Tessaline::Engine
