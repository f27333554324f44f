/*
 * Builds the top group of an instance and keeps a port and channel record for its event inputs.
 * Pin changes insert or remove records; metadata notifications then bring the ExtIn module's event
 * pins and the record list to the group's event input count and push the filters. Those
 * notifications also load the records from the settings and write them back when the metadata is
 * encoded. The constructor places the transport, plugin registry, a flag and a rescan function in
 * the object's store, to be queried by address. The destructor undoes the links that lead back to
 * this object.
 */
#include "engine/groups/root.h"

#include "engine/groups/module_type.h"
#include "engine/plugin_registry_access.h"
#include "engine/utilities.h"
#include "quib/settings.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/system/base/build_kind.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/network.h"

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass Root::kObjectType(&Group::kObjectType, &Strova::RunTimeTypeIndex<Root>::value,
                                            "Tessaline::Engine::Root", Strova::Key("Tessaline::Engine::Root"));

namespace
{
using Strova::Detail::Heap;
using Flag = Strova::ObjectOf<bool>;
using Rescan = Strova::ObjectOf<Strova::FnOfType<void()>>;

template <class T> Strova::Address StoreAddress(Strova::Key key) { return Strova::Address(T::GetTypeIndex(), key); }

Strova::Address TransportAddress()
{
    return Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Transport>::value), Strova::Key(""));
}

// Counts inputs of every stream class, so the result fits the port records only while event inputs
// stand first. With inputs event, event, stereo, the second gives 1; a pin that is not in the list
// gives 3, the full count.
u32 EventInputIndex(Root& root, const Zove::Core::Pin& pin)
{
    u32 i = 0;
    for (const Zove::Core::Pin& p : root.GetInputs())
    {
        if (&p == &pin) return i;
        ++i;
    }
    return i;
}
} // namespace

class Root::Private
{
public:
    static Zove::ExtIn* GetExtIn(Root& root)
    {
        // A failed lookup is not remembered, so a module that appears later is still found by a
        // later call.
        if (!root.m_extIn)
            if (Zove::Module* found = Zove::RetrieveModule(root.GetTopNetwork()))
                root.m_extIn = static_cast<Zove::ExtIn*>(found);
        return root.m_extIn;
    }

    static void ApplyEventFilters(Root& root)
    {
        Zove::ExtIn* extIn = GetExtIn(root);
        if (!extIn) return;
        // Records keep the port's name, and its number is looked up on each call; a name missing
        // from the table is passed as false and 0. Channels are stored from 1 and passed from 0,
        // so 10 becomes true and 9, while 0 becomes false and 0.
        const auto& ports = root.m_instance.GetMidiPorts(false);
        for (u32 i = 0; i < root.m_ports.GetSize() && i < extIn->GetNumEventPin(); ++i)
        {
            const InputPort& record = root.m_ports[i];
            const u32* port = ports.SearchValue(record.port);
            extIn->SetEventPinFilter(i, port != nullptr, port ? u8(*port) : u8(0), record.channel != 0,
                                     u8(record.channel ? record.channel - 1 : 0));
        }
    }

    // True means that counts changed and the filters have been applied, which is why callers that
    // need the filters pushed do it themselves on false. A missing ExtIn module also gives false,
    // and ApplyEventFilters then does nothing either.
    static bool UpdateEventPins(Root& root)
    {
        Zove::ExtIn* extIn = GetExtIn(root);
        if (!extIn) return false;
        const u32 n = CollectPins(root, true, Zove::EventStream::kObjectType).GetSize();
        if (extIn->GetNumEventPin() == n && root.m_ports.GetSize() == n) return false;
        while (extIn->GetNumEventPin() < n)
            extIn->AddEventPin();
        while (extIn->GetNumEventPin() > n)
            extIn->RemoveEventPin();
        while (root.m_ports.GetSize() < n)
            root.m_ports.Push(InputPort());
        while (root.m_ports.GetSize() > n)
            root.m_ports.Remove(root.m_ports.GetSize() - 1);
        // All filters are rewritten, since a record inserted or removed in the middle shifts the
        // later ones to other indices.
        ApplyEventFilters(root);
        return true;
    }

    template <bool kPlugin> static void OnRegistryNotification(u32 notification, Root& root)
    {
        switch (notification)
        {
        case Strova::File::PropertySet::kChanged:
            UpdateEventPins(root);
            break;
        case Strova::File::PropertySet::kReset:
            if (!UpdateEventPins(root)) ApplyEventFilters(root);
            break;
        case Strova::File::PropertySet::kRestored:
        {
            // Without a stored setting the present records stay. Decoded records may be more or
            // fewer than the event inputs; UpdateEventPins then trims or pads the list at its end.
            Strova::File::ByteArray* stored = Quib::Detail::FindSetting(root.GetMetaData(), kEventInFilters);
            if (stored) root.m_ports = DecodePorts(stored->GetValue().GetView());
            if (!UpdateEventPins(root)) ApplyEventFilters(root);
            break;
        }
        case Strova::File::PropertySet::kEncoding:
        {
            const Strova::Array<u8> bytes = EncodePorts(root.m_ports);
            // Stored quietly: the change notice would come back here while encoding.
            Strova::Reference<Strova::Object> value(new (Heap()) Strova::File::ByteArray(bytes.GetView()));
            root.GetMetaData().Strova::Data::Dynamic::OnStoreObject(Quib::Detail::SettingAddress(kEventInFilters),
                                                                   std::move(value));
            break;
        }
        default:
            break;
        }
    }
};

Root::Root(iInstance& instance)
    : Group(instance.GetNetwork(), 1, 1, 1, kVSTfx ? 1 : 8, kVeskClass), m_instance(instance)
{
    m_class = &kObjectType;
    const PluginRegistryAccess* plugins = GetPluginRegistryAccess();
    if (plugins) m_registry = &plugins->aquire();
    m_transport = new (Heap()) Transport(*this);
    // The callback holds a bare pointer to this object, so the destructor has to call Leave before
    // the members it uses are gone.
    m_listener.Connect(GetMetaData().GetSignal());
    m_listener = [this](u32 notification)
    { Private::OnRegistryNotification<Strova::System::kApplicationType != 0>(notification, *this); };

    OnStoreObject(TransportAddress(), Strova::Reference<Strova::Object>(m_transport.Get()));
    if (plugins)
        OnStoreObject(Strova::Address(plugins->typeIndex(), Strova::Key("")), Strova::Reference<Strova::Object>(m_registry));
    // A flag that is already there keeps its value; true is stored just when the query finds
    // nothing. The rescan function below follows the same rule.
    Strova::Object* found = nullptr;
    OnQueryObject(StoreAddress<Flag>(kRootFlag), found);
    if (!found) OnStoreObject(StoreAddress<Flag>(kRootFlag), Strova::Reference<Strova::Object>(new (Heap()) Flag(true)));
    found = nullptr;
    OnQueryObject(StoreAddress<Rescan>(kRescan), found);
    if (!found)
    {
        // The function captures its own reference to the registry instead of this object, so the
        // registry lives as long as the stored function. Without plugin access it captures null
        // and does nothing when called.
        Strova::Reference<Strova::Object> registry = m_registry;
        Strova::FnOfType<void()> rescan = [registry, plugins]()
        {
            if (plugins) plugins->rescan(*registry);
        };
        OnStoreObject(StoreAddress<Rescan>(kRescan), Strova::Reference<Strova::Object>(new (Heap()) Rescan(rescan)));
    }
}

Root::~Root()
{
    m_ports.Clear();
    m_listener.Leave();
    // The transport was built on this object, so the store's reference and the member's are both
    // given up here, before the base class is torn down.
    OnRemoveObject(TransportAddress());
    m_transport = nullptr;
}

void Root::SetInputPort(u32 index, const Strova::Array<wchar_t>& port)
{
    if (index >= m_ports.GetSize()) return;
    m_ports[index].port = port;
    Private::ApplyEventFilters(*this);
}

void Root::SetInputChannel(u32 index, u8 channel)
{
    if (index >= m_ports.GetSize()) return;
    // Values 1 to 16 select a channel and 0 selects none; anything larger, such as 17, becomes 0.
    m_ports[index].channel = channel <= 16 ? channel : 0;
    Private::ApplyEventFilters(*this);
}

void Root::OnAddPin(Zove::Core::Pin& pin)
{
    if (!pin.IsInput() || pin.GetStreamClass().record != &Zove::EventStream::kObjectType) return;
    u32 at = EventInputIndex(*this, pin);
    // The position can exceed the number of records because it counts other inputs too. The blank
    // record then goes at the end.
    if (at > m_ports.GetSize()) at = m_ports.GetSize();
    m_ports.Insert(at, InputPort());
}

void Root::OnRemovePin(Zove::Core::Pin& pin)
{
    if (!pin.IsInput() || pin.GetStreamClass().record != &Zove::EventStream::kObjectType) return;
    // The pin must still be in the input list, as its position tells which record to drop.
    const u32 at = EventInputIndex(*this, pin);
    if (at < m_ports.GetSize()) m_ports.Remove(at);
}

void Root::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<WText>::value, kDefaultLabel))
    {
        *static_cast<WText*>(value) = WText(L"New Project");
        return;
    }
    // The base class answers first, so that in an effect build the type written below replaces its
    // answer.
    Group::OnGetProperty2(address, value);
    if (kVSTfx && value &&
        address == Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, Lirrow::kModuleType))
        *static_cast<Strova::ArrayViewOfType<const char>*>(value) = Lirrow::kTypeFX;
}

Strova::Array<wchar_t> Root::OnGetFileExtension() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(StoreAddress<Flag>(kImportExportGroup), found);
    // A flag that is absent counts as false.
    const bool group = found && static_cast<Flag*>(found)->GetValue();
    return Strova::Array<wchar_t>(group ? Group::kFileExtension : kFileExtension);
}

// Writes a 32-bit count, then for each record a 16-bit length, the name in 16-bit units and the
// channel byte. One record with a two-letter name takes 4 + 2 + 4 + 1 = 11 bytes. DecodePorts
// reads the same order.
Strova::Array<u8> Root::EncodePorts(const Strova::Array<InputPort>& ports)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(u32(ports.GetSize()));
    for (const InputPort& record : ports)
    {
        // The length field has 16 bits, so a longer name is cut to 65535 units.
        const u32 n = record.port.GetSize() < 0xFFFF ? record.port.GetSize() : 0xFFFF;
        encoder.Append(u16(n));
        for (u32 i = 0; i < n; ++i)
            encoder.Append(u16(record.port[i]));
        encoder.Append(record.channel);
    }
    return bytes;
}

Strova::Array<Root::InputPort> Root::DecodePorts(Strova::ArrayViewOfType<const u8> bytes)
{
    Strova::Data::Decoder decoder(bytes);
    Strova::Array<InputPort> ports;
    // With 10 bytes left, a count of 1000 is cut to 3. Empty input leaves nothing to divide, so
    // the count is 0 and the result is empty.
    u32 count = decoder.Read<u32>();
    // Each record takes three bytes at least: a count beyond the bytes takes what is there.
    if (count > decoder.GetRemaining() / 3) count = decoder.GetRemaining() / 3;
    for (u32 i = 0; i < count; ++i)
    {
        InputPort record;
        const u16 n = decoder.Read<u16>();
        // Checked before the name is read, so a length larger than the data ends the loop. Records
        // completed earlier are still returned.
        if (!decoder.CanHold(n, 2)) break;
        for (u32 k = 0; k < n; ++k)
            record.port.Push(static_cast<wchar_t>(decoder.Read<u16>()));
        const u8 channel = decoder.Read<u8>();
        // A record cut off at its channel byte is dropped whole.
        if (decoder.HasFailed()) break;
        record.channel = channel <= 16 ? channel : 0;
        ports.Push(std::move(record));
    }
    return ports;
}
} // namespace Tessaline::Engine
