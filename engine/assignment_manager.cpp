/*
 * Binds MIDI controllers and host parameters to module parameters and carries values both ways.
 * Edits go into a pending copy of both tables; the clock step publishes that copy and then
 * rebuilds the listeners that report parameter edits to the host. Each audio block reads the
 * published tables: incoming events set parameters, the network runs, and MIDI-bound parameters
 * that changed go out as controller events. Loading and saving hang on property set signals, with
 * the host table kept in the instance state and the MIDI table in the root's metadata.
 */
#include "strova/system/base/atomic.h"
#include "engine/assignment_manager.h"

#include "engine/values.h"
#include "quib/instance.h"
#include "strova/core/convert.h"
#include "strova/file/stream.h"
#include "zove/network.h"

#include <cmath>

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using HostEvent = Strova::System::AudioPlugin::Event;

// One component being listened to. Members are destroyed in reverse order, so the listener goes
// while the reference still keeps the component, and with it the signal, alive; keep this order.
struct AssignmentManager::ParamListener
{
    Strova::Reference<Zove::Param::Component, false> component;
    Strova::SignalListener<Zove::Param::Notification, unsigned int> listener;
};

namespace
{
using Strova::Detail::Heap;
constexpr const char kP[] = "{P";
constexpr const char kPClose[] = "}";
// 1/127 as the float nearest to it.
constexpr float kRcp127 = 0.007874016f;

Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

Strova::File::ByteArray* FindBytes(Strova::Data::Dynamic& set, Strova::Key key)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(BytesAt(key), found);
    return found && found->IsKindOf(Strova::File::ByteArray::kObjectType) ? static_cast<Strova::File::ByteArray*>(found)
                                                                          : nullptr;
}

Zove::Param::Properties& Props(const ParamRef& ref) { return *ref.properties; }
} // namespace

AssignmentManager::AssignmentManager(Strova::System::AudioPlugin& plugin, Strova::File::PropertySet& instanceState,
                                     Module& root, u8 hostParameters)
    : m_root(root), m_plugin(plugin), m_instanceState(instanceState), m_hostCount(hostParameters),
      m_hostValues(hostParameters), m_tables(*new (Heap()) Tables())
{
    for (float& v : m_hostValues)
        v = 0.0f;
    m_instanceListener.Connect(instanceState.GetSignal());
    m_instanceListener = [this](u32 code) { OnPropertySet(true, code); };
    m_moduleListener.Connect(root.GetMetaData().GetSignal());
    m_moduleListener = [this](u32 code) { OnPropertySet(false, code); };
    // The first clock step re-resolves.
    m_lastNetworkChange = root.GetNetwork().changeCounter - 1;
}

Strova::Reference<AssignmentManager, false> AssignmentManager::Create(Quib::Instance& instance, Zove::Core::Access& root,
                                                                     u8 hostParameters)
{
    Strova::System::AudioPlugin* plugin = instance.GetAudioPlugin();
    if (!plugin || !root.module || !root.module->IsKindOf(Module::kObjectType)) return {};
    Strova::Reference<AssignmentManager, false> manager(new (Heap()) AssignmentManager(
        *plugin, instance.GetState(), static_cast<Module&>(*root.module), hostParameters));
    manager->m_clock.Start_(manager.Get(), [](void* self) { static_cast<AssignmentManager*>(self)->OnClock(); });
    return manager;
}

AssignmentManager::~AssignmentManager()
{
    // No clock step may run once teardown begins, as it would use the tables and listeners being
    // released. The clock holds only a plain pointer to this object.
    m_clock.Stop();
    m_pending = nullptr;
    m_listeners.clear();
}

// These are the published tables, so an edit shows here only after the next clock step. That step
// may replace the table, so the reference must not be kept across it.
const AssignmentManager::Table& AssignmentManager::GetAssignments(Type type) const
{
    return m_tables.GetCurrent()->tables[type & 1];
}

// Compares addresses by value, entry by entry. The result points at the table's own key, read as a
// Source because that struct holds nothing but the u32; another field there would break this. It
// lasts only as long as the table.
const AssignmentManager::Source* AssignmentManager::GetSource(Type type, const ParamAddress& address) const
{
    const Table& table = GetAssignments(type);
    for (u32 i = 0; i < table.GetSize(); ++i)
        if (*table.GetValue(i).address == address) return reinterpret_cast<const Source*>(&table.GetKey(i));
    return nullptr;
}

const AssignmentManager::Assignment* AssignmentManager::GetDestination(Type type, Source source) const
{
    return GetAssignments(type).SearchValue(source.key);
}

bool AssignmentManager::IsValid(Source source) const
{
    // The type byte comes from stored tables too: only the two known types index the limits.
    const u8 type = source.GetType();
    if (type > 1 || static_cast<u8>(source.key >> 8) != 0) return false;
    // Key 0x07030000 is MIDI channel 3, controller 7, and passes. A host source must have channel
    // 0, and with 16 host parameters 0x10000001 fails, as number 16 is past the last, 15.
    const u32 numberLimit[2] = {128, m_hostCount};
    const u32 channelLimit[2] = {16, 1};
    return source.GetNumber() < numberLimit[type] && source.GetChannel() < channelLimit[type];
}

// The first edit after a publish copies both tables, and later edits reuse that copy. Entries are
// not added to or removed from the published ones, because other threads read them.
AssignmentManager::Tables& AssignmentManager::Pending()
{
    if (m_pending.IsNull())
    {
        auto* copy = new (Heap()) Tables();
        const Tables& current = *m_tables.GetCurrent();
        copy->tables[0] = current.tables[0];
        copy->tables[1] = current.tables[1];
        m_pending = copy;
    }
    return *m_pending;
}

AssignmentManager::Tables& AssignmentManager::ResetAssignmentsForType(Type type)
{
    Tables& pending = Pending();
    pending.tables[type & 1].Clear();
    return pending;
}

void AssignmentManager::Assign(Source source, ParamAddress& address) { AssignCounted(source, address, true); }

void AssignmentManager::AssignCounted(Source source, ParamAddress& address, bool count)
{
    // A refused request returns before Pending is called, so it causes no copy and no publish. The
    // test also makes the type a valid table index below.
    if (!IsValid(source) || !address.Validate(m_root)) return;
    Table& table = Pending().tables[source.GetType()];
    // A source given the parameter it already drives changes no table: no edit to count, so a
    // template's label does not read as edited.
    const Assignment* held = table.SearchValue(source.key);
    if (held && !held->address.IsNull() && *held->address == address) count = false;
    // Keeps a parameter on at most one source per table: if controller 7 drives it and controller
    // 10 is given it, the entry of 7 goes. One match is enough, since earlier inserts kept the
    // same rule.
    for (u32 i = 0; i < table.GetSize(); ++i)
        if (*table.GetValue(i).address == address)
        {
            table.Remove(i);
            break;
        }
    // Searched afresh, as the removal may have dropped or shifted the entry that held points to.
    Assignment* entry = table.SearchValue(source.key);
    if (!entry) entry = &table.Insert(source.key);
    entry->parameter = address.Locate(m_root);
    // Starting from the present value keeps the audio thread from sending a change that did not
    // happen.
    entry->StoreLast(entry->parameter.GetNormal());
    entry->address = &address;
    if (count) ++m_editCounts[source.GetType()];
    ++m_changeCounter;
}

void AssignmentManager::Unassign(Source source)
{
    Tables& pending = Pending();
    if (source.GetType() > 1) return;
    Table& table = pending.tables[source.GetType()];
    const s32 at = table.Search(source.key);
    if (at < 0) return;
    table.Remove(static_cast<u32>(at));
    ++m_editCounts[source.GetType()];
    ++m_changeCounter;
}

void AssignmentManager::Reset(Type type)
{
    ResetAssignmentsForType(type);
    if (type == kHost)
    {
        // Host numbers are dealt out in order across the components, to real parameters only. If
        // the first component has real, other, real, its indices 0 and 2 get host 0 and 1, and the
        // next component goes on from 2.
        u32 running = 0;
        for (Zove::Component& c : m_root.GetComponents())
        {
            if (running >= m_hostCount) break;
            if (!c.IsKindOf(Zove::Param::Component::kObjectType)) continue;
            auto& set = static_cast<Zove::Param::Component&>(c);
            const Zove::Param::Allocation& storage = set.GetStorage();
            for (u32 i = 0; i < storage.GetCount() && running < m_hostCount; ++i)
            {
                if (storage.GetProperties(i).GetType() != Zove::Param::kReal) continue;
                Strova::Reference<ParamAddress, false> address = ParamAddress::Create(m_root, set, i);
                Assign(Source(static_cast<u8>(running)), *address);
                ++running;
            }
        }
    }
    // Cleared last, because the assignments above went through the counting path.
    m_editCounts[type & 1] = 0;
    ++m_changeCounter;
}

// Decode reads these fields in the same order and widths. The entry count fits 16 bits, since
// IsValid allows at most 128 * 16 = 2048 MIDI sources and 255 host ones.
void AssignmentManager::Encode(Type type, Strova::Data::Encoder& encoder) const
{
    const Table& table = GetAssignments(type);
    encoder.Append(kTableVersion);
    encoder.Append(static_cast<u8>(type));
    encoder.Append(m_editCounts[type & 1]);
    encoder.Append(static_cast<u16>(table.GetSize()));
    for (const auto& item : table)
    {
        encoder.Append(item.key);
        item.value.address->Encode(encoder);
    }
}

void AssignmentManager::Decode(Type type, Strova::Data::Decoder& decoder)
{
    if (type > kHost) return;
    // Emptied before reading, so data of another type or version, or an impossible count, leaves
    // no old entries behind.
    ResetAssignmentsForType(type);
    const u16 version = decoder.Read<u16>();
    const u8 stored = decoder.Read<u8>();
    if (stored != type) return;
    const u32 edits = decoder.Read<u32>();
    if (version == kTableVersion)
    {
        const u16 count = decoder.Read<u16>();
        if (decoder.CanHold(count, 13))
            for (u32 i = 0; i < count; ++i)
            {
                const Source source(decoder.Read<u32>());
                // Decoded before the type test even if the entry is then dropped, so the decoder
                // stands at the start of the next one.
                Strova::Reference<ParamAddress, false> address = ParamAddress::Decode(decoder, 2);
                // A source of the other table's type stays out of this one.
                if (source.GetType() != type) continue;
                // Loading is not editing: the stored count stands.
                AssignCounted(source, *address, false);
            }
    }
    m_editCounts[type] = edits;
    // Publishes at once rather than at the next tick, so readers see the loaded table as soon as
    // this returns.
    OnClock();
    ++m_changeCounter;
}

void AssignmentManager::ImportLegacy(Strova::Data::Decoder& decoder)
{
    ResetAssignmentsForType(kMidi);
    ResetAssignmentsForType(kHost);
    if (decoder.Read<u16>() != 4) return;
    for (int part = 0; part < 2; ++part)
    {
        const u32 count = decoder.Read<u32>();
        // Four u32 values make up a record, hence 16 bytes each. A count the data cannot hold ends
        // the import, keeping what was already assigned.
        if (!decoder.CanHold(count, 16)) return;
        for (u32 r = 0; r < count; ++r)
        {
            const Source source(decoder.Read<u32>());
            const Strova::Key component(decoder.Read<u32>());
            decoder.Read<u32>();
            const Strova::Key parameter(decoder.Read<u32>());
            auto found = Detail::Locate(m_root, component, parameter);
            Zove::Param::Component* set = Strova::Get<0>(found);
            if (!set) continue;
            Strova::Reference<ParamAddress, false> address = ParamAddress::Create(m_root, *set, Strova::Get<1>(found));
            Assign(source, *address);
        }
    }
}

void AssignmentManager::OnPropertySet(bool instance, u32 code)
{
    Strova::Data::Dynamic& set = instance ? static_cast<Strova::Data::Dynamic&>(m_instanceState) : m_root.GetMetaData();
    const Type type = instance ? kHost : kMidi;
    const Strova::Key key = instance ? kHostKey : kMidiKey;
    if (code == Strova::File::PropertySet::kReset && instance)
    {
        Reset(kMidi);
        Reset(kHost);
    }
    else if (code == Strova::File::PropertySet::kRestored)
    {
        if (instance)
            if (Strova::File::ByteArray* legacy = FindBytes(set, kLegacyKey))
            {
                Strova::Reference<Strova::Object> hold(legacy);
                Strova::Data::Decoder decoder(legacy->GetValue().GetView());
                ImportLegacy(decoder);
                OnClock();
                ++m_changeCounter;
                // Removed after the import, so a later restore does not overwrite newer tables
                // with it. A host table in the present format, read next, replaces the imported
                // one.
                set.OnRemoveObject(BytesAt(kLegacyKey));
            }
        if (Strova::File::ByteArray* bytes = FindBytes(set, key))
        {
            Strova::Reference<Strova::Object> hold(bytes);
            Strova::Data::Decoder decoder(bytes->GetValue().GetView());
            Decode(type, decoder);
        }
    }
    else if (code == Strova::File::PropertySet::kEncoding)
    {
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        Strova::Reference<Strova::Object> hold(bytes);
        Strova::Data::Encoder encoder(bytes->GetValue());
        Encode(type, encoder);
        set.OnStoreObject(BytesAt(key), Strova::Reference<Strova::Object>(bytes));
    }
}

void AssignmentManager::OnClock()
{
    const u32 changes = m_root.GetNetwork().changeCounter;
    if (changes != m_lastNetworkChange)
    {
        m_lastNetworkChange = changes;
        Strova::Reference<Tables, false> current(m_tables.GetCurrent());
        for (int t = 0; t < 2; ++t)
        {
            const Table& table = current->tables[t];
            for (u32 i = table.GetSize(); i-- > 0;)
            {
                const Source source(table.GetKey(i));
                Strova::Reference<ParamAddress, false> address = table.GetValue(i).address;
                // Re-resolving is not an edit: the edit counts stay.
                if (address->Validate(m_root))
                    AssignCounted(source, *address, false);
                else
                    Unassign(source);
            }
        }
        m_plugin.ReportParametersChanged();
    }
    if (!m_pending.IsNull())
    {
        // The order matters: once published, the copy is read by other threads, so the pending
        // reference is dropped to make the next edit start a new copy, and the listeners are then
        // built from the tables now current.
        m_tables.Publish(*m_pending);
        m_pending = nullptr;
        RebuildListeners();
        m_plugin.ReportParametersChanged();
    }
}

void AssignmentManager::RebuildListeners()
{
    m_listeners.clear();
    const Tables& current = *m_tables.GetCurrent();
    for (int t = 0; t < 2; ++t)
        for (const auto& item : current.tables[t])
        {
            Zove::Param::Component* set = item.value.address->LocateParameterSet(m_root);
            if (!set) continue;
            bool known = false;
            // One listener per component, however many of its parameters are assigned. A second
            // one would report each change to the host twice.
            for (auto& l : m_listeners)
                known |= l->component.Get() == set;
            if (known) continue;
            auto entry = std::make_unique<ParamListener>();
            entry->component = set;
            entry->listener.Connect(set->signal);
            entry->listener = [this, set](Zove::Param::Notification n, unsigned int index) { OnEditParam(*set, n, index); };
            m_listeners.push_back(std::move(entry));
        }
}

void AssignmentManager::OnEditParam(Zove::Param::Component& component, Zove::Param::Notification n, unsigned int index)
{
    DSP::ReferenceMT<Tables>::Read tables(m_tables);
    Table& table = tables->tables[kHost];
    for (auto& item : table)
    {
        Assignment& entry = item.value;
        if (entry.parameter.storage.Get() != &component.GetStorage() || entry.parameter.index != index) continue;
        const u32 host = Source(item.key).GetNumber();
        if (n == Zove::Param::kBegin)
            m_plugin.BeginAutomation(host);
        else if (n == Zove::Param::kChange)
        {
            const float x = entry.parameter.GetNormal();
            entry.StoreLast(x);
            m_plugin.Automate(host, x);
        }
        else if (n == Zove::Param::kEnd)
            m_plugin.EndAutomation(host);
        // A parameter has at most one host source, so the first match ends the search. The signal
        // below goes out with or without a match.
        break;
    }
    editSignal.Notify(n, component, index);
}

// ---- host side ----

void AssignmentManager::GetParameterInfo(u8 index, Strova::Array<char>& text) const
{
    DSP::ReferenceMT<Tables>::Read tables(m_tables);
    text.Clear();
    if (index < m_hostCount)
        if (const Assignment* entry = tables->tables[kHost].SearchValue(Source(index).key))
        {
            Strova::EncodeUTF8(Props(entry->parameter).GetName().GetView(), text);
            return;
        }
    text.Push(Strova::MakeView(kP));
    text.Push(Strova::ToCString(u32(index), 3).GetView());
    text.Push(Strova::MakeView(kPClose));
}

float AssignmentManager::GetParameterValue(u8 index) const
{
    if (index >= m_hostCount) return 0.0f;
    DSP::ReferenceMT<Tables>::Read tables(m_tables);
    // An assigned parameter answers with its live value, so changes made elsewhere show; an
    // unassigned one returns what the host last set.
    if (const Assignment* entry = tables->tables[kHost].SearchValue(Source(index).key)) return entry->parameter.GetNormal();
    float value;
    value = Strova::System::AtomicLoad(m_hostValues[index], Strova::System::kRelaxed);
    return value;
}

void AssignmentManager::SetParameterFromHost(u8 index, float value)
{
    // Indices past the published parameters name nothing.
    if (index >= m_hostCount) return;
    value = HoldToUnit(value);
    DSP::ReferenceMT<Tables>::Read tables(m_tables);
    if (Assignment* entry = tables->tables[kHost].SearchValue(Source(index).key))
    {
        const ParamRef& p = entry->parameter;
        p.storage->SetValueMT(p.index, p.normaliser->NormalToValue(*p.properties, value));
        entry->StoreLast(value);
    }
    // Stored with or without an assignment, so a slot that loses its assignment still answers with
    // the host's last value.
    Strova::System::AtomicStore(m_hostValues[index], value, Strova::System::kRelaxed);
}

void AssignmentManager::ProcessNetwork(Zove::Network& network, u32 frames,
                                       const Strova::System::AudioPlugin::EventBuffer& input,
                                       Strova::System::AudioPlugin::EventBuffer& output)
{
    // One read guard spans the block, so a publish by the clock in the meantime does not swap
    // tables between the input and output passes.
    DSP::ReferenceMT<Tables>::Read tables(m_tables);
    Table& host = tables->tables[kHost];
    Table& midi = tables->tables[kMidi];
    for (u32 e = 0; e < input.count; ++e)
    {
        const HostEvent event = input.events[e];
        if (event.GetKind() == HostEvent::kParameter)
        {
            const u32 index = event.GetIndex();
            // The host values hold one float per published parameter.
            if (index >= m_hostCount) continue;
            const float value = HoldToUnit(event.GetValue());
            if (Assignment* entry = host.SearchValue(1u | (index << 24)))
            {
                const ParamRef& p = entry->parameter;
                p.storage->SetValueMT(p.index, p.normaliser->NormalToValue(*p.properties, value));
                entry->StoreLast(value);
            }
            Strova::System::AtomicStore(m_hostValues[index], value, Strova::System::kRelaxed);
        }
        else if ((event.GetStatus() & 0xF0) == 0xB0)
        {
            const u32 channel = event.GetStatus() & 0x0F;
            const u32 controller = event.GetData1() & 0x7F;
            const float value = static_cast<float>(event.GetData2() & 0x7F) * kRcp127;
            // Status 0xB3 with controller 7 looks up 0x07030000, and data 127 gives exactly 1. The
            // last value is left as it was, so a change made here is also sent by the output loop.
            if (Assignment* entry = midi.SearchValue((controller << 24) | (channel << 16)))
            {
                const ParamRef& p = entry->parameter;
                p.storage->SetValueMT(p.index, p.normaliser->NormalToValue(*p.properties, value));
            }
        }
    }

    // Runs after the whole input is applied and before the output is gathered, so changes the
    // network makes to parameters go out in the same block.
    network.Process(frames);

    for (auto& item : midi)
    {
        Assignment& entry = item.value;
        const float x = entry.parameter.GetNormal();
        const float last = entry.LoadLast();
        // NaN is unequal even to itself, so without its own tests it would count as a change in
        // each block.
        if (x == last || std::isnan(x) || std::isnan(last)) continue;
        entry.StoreLast(x);
        // The external output keeps the first 64 events; feedback stops there too.
        if (!output.events || output.count >= 64) continue;
        HostEvent& slot = output.events[output.count++];
        // Nearest step, kept within the controller's range.
        const float scaled = std::nearbyint(x * 127.0f);
        // For x = 0.5 the product is 63.5, which rounds to the even 64. The bounds come before the
        // cast, as a float outside the u8 range has no defined result.
        const u8 data2 = static_cast<u8>(scaled < 0.0f ? 0.0f : scaled > 127.0f ? 127.0f : scaled);
        const Source source(item.key);
        // Only bit 15 of what the slot held survives; the message replaces the rest, with status
        // 0xB3 for channel 3.
        slot.bits = (slot.bits & (Strova::u64(1) << 15)) |
                    HostEvent::Midi(0, 0, static_cast<u8>(0xB0 | (source.GetChannel() & 0x0F)), source.GetNumber(), data2).bits;
    }
}
} // namespace Tessaline::Engine
