/*
 * Implements the module that hosts one plug-in: it opens a processor from path, format and ID,
 * fits the module's pins to it, and saves and restores its state. Opener is the centre: its
 * constructor swaps the processor, its destructor rebuilds the pins, prepares and enables, and
 * callers may change io in between. A deferred open waits as a request object on the module until
 * a property query, a reset or a save needs the real plug-in. If a restored plug-in cannot load,
 * the bytes it was read from are kept and written back.
 */
#include "engine/plugins/plugin.h"

#include "engine/groups/module_type.h"
#include "engine/plugins/editor.h"
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_record.h"
#include "nimbrel/metadata.h"
#include "quib/interface_slot.h"
#include "strova/data/checksum.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/file/stream.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <cstring>

namespace Tessaline::Engine
{
using namespace Strova;
using u8 = Strova::u8;

const ObjectClass Plugin::kObjectType(&Module::kObjectType, &RunTimeTypeIndex<Plugin>::value,
                                      "Tessaline::Engine::Plugin", Key("Plugin"));
const Class Plugin::kClass(kVeskClass, Class::WView(L"VST"), Key("Plugin"), 0x4000, 0x3000000, Class::WView(L"tsvst"));
const Plugin::WView Plugin::kFXP(L"fxp");
const Plugin::WView Plugin::kFXB(L"fxb");

Plugin::Plugin(Zove::Core::Network& network) : Module(network, kClass) { m_class = &kObjectType; }

namespace
{
constexpr Key kPreOpen("PreOpen");
constexpr Key kParams("Params");
constexpr Key kPreload("Preload");
constexpr Key kModuleType("ModuleType");
constexpr Key kDefaultLabel("DefaultLabel");
constexpr u32 kCurrentChunk = 0x3000000, kChunk2001 = 0x2000001, kChunk2000 = 0x2000000, kChunk1001 = 0x1000001,
              kChunk1000 = 0x1000000;
constexpr ArrayViewOfType<const char> kTypeInstrument("Instrument");
constexpr ArrayViewOfType<const char> kTypeFX("FX");

// The version of the module chunk decoded last, as the older component chunks need it.
u32 g_outerVersion = 0;

using Request = ObjectOf<Tuple<Array<wchar_t>, Key, Array<u8>>>;
using Flag = ObjectOf<bool>;
using BypassSlot = ObjectOf<iBypass*>;

// The request and the flag share one key and differ by type index, so each can be stored and
// removed without touching the other.
Address RequestAddress() { return Address(Request::GetTypeIndex(), kPreOpen); }
Address FlagAddress() { return Address(Flag::GetTypeIndex(), kPreOpen); }

// Two empty views are equal; the size test also keeps memcmp away from the pointers of empty
// views.
bool SameBytes(ArrayViewOfType<const u8> a, ArrayViewOfType<const u8> b)
{
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

// The module database's key pair: the file name without folder and extension, and the
// identity continued from the format key over whole little-endian words.
Tuple<u32, u32> DatabaseKey(ArrayViewOfType<const wchar_t> path, u32 format, ArrayViewOfType<const u8> id)
{
    ArrayViewOfType<const wchar_t> name = File::RemoveExtension(Get<1>(File::SplitFilename(path)));
    // The unsigned arithmetic wraps on purpose. A file named "a" gives 5381 * 33 + 97 = 177670.
    u32 nameHash = 5381;
    for (wchar_t c : name)
        nameHash = nameHash * 33u + u32(c);
    u32 idHash = format;
    // Bytes that do not fill a whole word are left out: a 16-byte ID adds four words, a 4-byte ID
    // one, and a shorter ID leaves the format key as it is. The result must match the keys the
    // database was built with.
    for (u32 i = 0; i + 4 <= id.size; i += 4)
    {
        u32 word;
        std::memcpy(&word, id.data + i, 4);
        idHash = idHash * 33u + word;
    }
    return Tuple<u32, u32>(nameHash, idHash);
}

// One older block: u32 size, eight header bytes, the body. The decoder ends up after it.
Data::Decoder TakeLegacyBlock(Data::Decoder& decoder)
{
    const u32 size = decoder.Read<u32>();
    decoder.Skip(8);
    const u32 n = size < decoder.GetRemaining() ? size : decoder.GetRemaining();
    // A stored size of 100 with 40 bytes left gives n = 40 and fails the outer decoder, which
    // OnDecodeChunk then reports as its result.
    if (n < size) decoder.Fail();
    const u8* body = decoder.Take(n);
    return body ? Data::Decoder(body, n) : Data::Decoder();
}

} // namespace

// InstallNull and Opener replace the processor, and both clear m_unloaded and m_read, because
// these describe the processor that went. InstallNull leaves the pins alone, so an Opener has to
// follow it to bring pins and processor together again.
class PluginImpl final : public Plugin
{
public:
    class Component;
    class ParameterSet;

    explicit PluginImpl(Zove::Core::Network& network);
    ~PluginImpl() override;

    void PreOpen(const Data::Dynamic& record) override;
    u8 Open(WView path, Key format, Bytes id) override;
    PluginProcessor& GetProcessor() override { return *m_processor; }
    const PluginProcessor& GetProcessor() const override { return *m_processor; }
    // Pairs with the atomic store in Opener's destructor, so a reader gets all four counts from
    // the same open.
    u32 GetIO() const override { return System::AtomicLoad(m_io); }
    System::Window& AquireEditor(System::Point<int> position) override;
    System::Rect<float>* GetEditorRect() override { return &m_editorRect; }
    Capture CaptureImage() const override;
    System::Window& GetEditorWindow() override { return *m_window; }
    void ForgetEditorWindow() override { m_window = *Strova::Detail::NullInstance<System::Window>::instance; }

    void OnSetProperty2(Address address, const void* value) override;
    void OnGetProperty2(Address address, void* value) override;
    void OnSetVariable(Key key, DSP::Integral32 value) override;
    bool OnDecodeChunk(u32 version, Data::Decoder& decoder, bool session, Array<wchar_t>& error) override;
    bool OnImport(WView path, Array<wchar_t>& error) override;

    // The pending deferred open runs; answers whether there was one.
    bool RunPendingOpen();
    void DropPendingOpen() { OnRemoveObject(RequestAddress()); }
    // True from a deferred open until the component's next refresh. OnReset asks it so that a
    // plug-in opened a moment ago is not opened a second time.
    bool HasOpenedDeferred() const
    {
        Object* found = nullptr;
        OnQueryObject(FlagAddress(), found);
        return found != nullptr;
    }
    void ClearOpenedDeferred() { OnRemoveObject(FlagAddress()); }
    void InstallNull();
    void DeclareBypass();
    void MarkChanged() { MarkRecompile(); }
    void Prepare();
    // The current layout of the component chunk; version 1 otherwise.
    void DecodeComponent(u16 version, Data::Decoder& decoder);
    void DecodeOlderPluginBlock(Data::Decoder& decoder, bool wideCount);

    Reference<PluginRegistry> m_registry;
    Component* m_component;
    ParameterSet* m_parameters;
    // Four counts of one byte each, from the low end: event inputs, event outputs, audio input
    // channels, audio output channels. 0x02020001 is one event input, no event output, two
    // channels in and two out.
    u32 m_io = 0;
    Zove::Core::Pin* m_eventIn = nullptr;
    Zove::Core::Pin* m_eventOut = nullptr;
    Array<Zove::Core::Pin*> m_stereoIn;
    Array<Zove::Core::Pin*> m_stereoOut;
    float m_sampleRate = 44100.0f;
    u32 m_blockSize = 128;
    Reference<PluginProcessor> m_processor;
    // Points to the null instance while no editor is open; AquireEditor and CaptureImage compare
    // addresses to find out.
    Strova::Detail::WeakReference<System::Window> m_window;
    System::Rect<float> m_editorRect;
    // What a module whose plug-in did not load was read from: written back unchanged (a
    // project saved while its plug-in is away keeps it) until another processor opens.
    struct Unloaded
    {
        Key format;
        Array<u8> id;
        Array<u8> state;
        // Tells a chunk read with an empty state from no chunk read at all.
        bool held = false;
    };
    Unloaded m_unloaded;
    // Status 0 means that the plug-in did not load. That alone is not enough: a failed Open by
    // path has the same status but holds nothing that could be written back.
    bool IsUnloaded() const { return m_unloaded.held && m_processor->GetStatus() == 0; }
    // The plug-in state the component chunk was last read with, until the processor changes
    // or the module is first written as it is.
    Array<u8> m_readState;
    // Needed beside m_readState, since a state that was read may be empty.
    bool m_read = false;
};

// Carries the module's plug-in chunk and its bypass switch. It holds little itself: the decoding,
// the processor and the kept bytes belong to the owning module.
class PluginImpl::Component final : public EngineComponent, public iBypass
{
public:
    explicit Component(Zove::Core::Access& access) : EngineComponent(access, Key("Plugin"), kPersistent) {}

    void OnReset() override;
    void OnDecode(u16 version, Data::Decoder& body, bool session) override;
    u16 OnEncode(Data::Encoder& encoder) const override;
    void Enable(bool on) override;
    bool Enabled() const override { return m_enabled != 0; }
    WText GetClassName() const override { return WText(); }
    void OnRefresh(ProcessFunction& process, Reference<Object>& processor) override;

    PluginImpl& Owner() const { return static_cast<PluginImpl&>(GetModule()); }
    // The user's choice, which outlives the processors: Opener's destructor applies it to each new
    // one. Kept at 0 or 1, because it is compared directly with IsEnabled.
    u8 m_enabled = 1;
};

class PluginImpl::ParameterSet final : public Zove::Param::Component
{
public:
    explicit ParameterSet(Zove::Core::Access& access) : Zove::Param::Component(access, Zove::Param::Component::kObjectType.key) {}
    void OnReset() override
    {
        // The bytes read earlier no longer describe the values; a save after the reset must not
        // bring them back.
        m_kept = Array<u8>();
        Zove::Param::Component::OnReset();
        // Comes after the base reset, so the processor is synchronised with the reset values and
        // not the old ones.
        static_cast<PluginImpl&>(GetModule()).GetProcessor().SyncToParameterSet();
    }
    // The values of a plug-in that did not load have no parameters to go to: what was read is
    // written back as it came while the module stays unloaded.
    void OnDecode(u16 version, Data::Decoder& body, bool session) override
    {
        m_keptVersion = version;
        // Copied before the base class decodes, as decoding moves the cursor past these bytes.
        m_kept = Array<u8>(ArrayViewOfType<const u8>(body.GetCursor(), body.GetRemaining()));
        Zove::Param::Component::OnDecode(version, body, session);
    }
    u16 OnEncode(Data::Encoder& encoder) const override
    {
        // Decided at each save and not at the read, so a plug-in that has loaded since then has
        // its live values written.
        if (!static_cast<const PluginImpl&>(GetModule()).IsUnloaded() || m_kept.Empty())
            return Zove::Param::Component::OnEncode(encoder);
        encoder.Append(m_kept.GetData(), m_kept.GetSize());
        // The old bytes must go out with the version they came with, or the next read would take
        // them for another layout.
        return m_keptVersion;
    }
    void Populate(Zove::Core::Access& access, Zove::Param::Allocation& next) override
    {
        // A new allocation replaces the values the kept bytes stood for, so they are dropped here
        // too.
        m_kept = Array<u8>();
        Zove::Param::Component::Populate(access, next);
    }

private:
    Array<u8> m_kept;
    u16 m_keptVersion = 1;
};

Plugin* Plugin::Create(Zove::Core::Network& network) { return new (*Strova::Detail::kStandardAllocator) PluginImpl(network); }

PluginImpl::PluginImpl(Zove::Core::Network& network)
    : Plugin(network), m_registry(&PluginRegistry::Aquire(false)),
      m_window(*Strova::Detail::NullInstance<System::Window>::instance)
{
    m_component = new (*Strova::Detail::kStandardAllocator) Component(GetOwnAccess());
    RegisterStaticComponent_(*m_component);
    m_parameters = new (*Strova::Detail::kStandardAllocator) ParameterSet(GetOwnAccess());
    RegisterStaticComponent_(*m_parameters);
    // Taken from the network at creation; from then on OnSetVariable keeps rate and block size up
    // to date.
    m_sampleRate = network.GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f)).AsFloat();
    m_blockSize = network.GetVariable(Zove::kBufferSize, DSP::Integral32(128u)).AsUnsigned();
}

PluginImpl::~PluginImpl()
{
    // Leave must take the pin off the list, as the loop ends when no last pin is left.
    while (Zove::Core::Pin* pin = GetInputs().GetLast())
        pin->Leave();
    while (Zove::Core::Pin* pin = GetOutputs().GetLast())
        pin->Leave();
    m_window = *Strova::Detail::NullInstance<System::Window>::instance;
    // Released in the body, while all members still exist. Left to member destruction it would go
    // after m_window, which is declared later and so destroyed earlier.
    m_processor = nullptr;
}

void PluginImpl::InstallNull()
{
    // The editor of the processor that goes leaves its window first.
    m_processor->DetachWindow();
    m_processor = Strova::Detail::NullInstance<PluginProcessor>::instance;
    m_unloaded = Unloaded();
    m_read = false;
    MarkChanged();
    // An instrument opened before may have taken the bypass interface away, so it is declared
    // again.
    DeclareBypass();
}

void PluginImpl::DeclareBypass() { Quib::DeclareInterface<iBypass>(*this, m_component); }

void PluginImpl::Prepare()
{
    // The resolution is read from the network on each call, unlike rate and block size, which are
    // kept in members.
    const u32 ppq = GetNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(384u)).AsUnsigned();
    m_processor->Prepare(GetOwnAccess(), m_sampleRate, m_blockSize, ppq);
}

Plugin::Opener::Opener(Plugin& m, Array<wchar_t>&& path, Key format, Bytes id)
    : module(m), io(m.GetIO()), processor(nullptr)
{
    // Until the swap below, io is the module's present pin layout and processor is null. An early
    // return therefore leaves the running plug-in in place, and the destructor finds the same pins
    // wanted as before.
    PluginImpl& impl = static_cast<PluginImpl&>(m);
    PluginProcessor& running = *impl.m_processor;
    // Keeps the running plug-in when the database allows it and format and ID agree; the paths are
    // not compared here. Open and PreOpen install the null processor first, so the shortcut serves
    // resets and decodes.
    if (PluginHost::AllowFastRecall(path.GetView(), format.value, id) && running.GetFormat() == format &&
        SameBytes(running.GetPluginID(), id))
        return;
    PluginHost::RendererAccessScope access;
    running.DetachWindow();
    // The old processor stays referenced by m_processor until the new one has been made.
    Reference<PluginProcessor> next = PluginProcessor::Create(*impl.m_registry, impl.GetOwnAccess(), std::move(path),
                                                              format, id);
    impl.m_processor = next;
    impl.m_unloaded = PluginImpl::Unloaded();
    impl.m_read = false;
    impl.MarkChanged();
    // An instrument offers no bypass, so its slot is removed; an effect that follows gets it back.
    if (next->IsSynth())
        impl.OnRemoveObject(Address(BypassSlot::GetTypeIndex(), Key("")));
    else
        impl.DeclareBypass();
    processor = next;
    // The plug-in's own layout is the default; a caller restoring a saved module overwrites it
    // before the destructor runs.
    io = next->GetIO();
    const PluginProcessor::Product product = next->GetProduct();
    Array<char> state(Get<0>(product).GetView());
    state.Push(' ');
    state.Push(Get<1>(product).GetView());
    impl.GetUsage().SetState(ArrayViewOfType<const char>("VST"), state.GetView());
}

// Changes the pins without opening anything. PreOpen uses it to show a plug-in's layout before its
// code is loaded.
Plugin::Opener::Opener(Plugin& m, u32 pins) : module(m), io(pins), processor(nullptr) {}

// Brings the module in line with io, whichever constructor ran and whatever the caller put there
// since. Surplus pins leave and missing ones are added, so those that fit keep their connections.
Plugin::Opener::~Opener()
{
    PluginImpl& impl = static_cast<PluginImpl&>(module);
    PluginHost::RendererAccessScope access;
    Zove::Core::Access& own = impl.GetOwnAccess();
    for (u32 d = 0; d < 2; ++d)
    {
        const bool input = d == 0;
        Zove::Core::Pin*& events = input ? impl.m_eventIn : impl.m_eventOut;
        // Any count above zero gives a single event pin; the number itself is not used.
        const u32 wantEvents = (io >> (8 * d)) & 0xFF;
        if (wantEvents && !events)
        {
            events = new (*Strova::Detail::kStandardAllocator) Zove::Core::Pin(own, Zove::EventStream::kObjectType, input);
            events->SetIndex(own, 0);
        }
        else if (!wantEvents && events)
        {
            Zove::Core::Pin* pin = events;
            // Cleared before Leave, so that code reached from there does not find a pin that is
            // going. The stereo list below is shortened first for the same reason.
            events = nullptr;
            pin->Leave();
        }
        Array<Zove::Core::Pin*>& stereo = input ? impl.m_stereoIn : impl.m_stereoOut;
        // Reads byte 2 for inputs and byte 3 for outputs, and halves channels to stereo pins:
        // 0x02020001 gives one pin each way. An odd channel is dropped, so five channels give two
        // pins.
        const u32 target = ((io >> (8 * (d + 2))) & 0xFF) >> 1;
        while (stereo.GetSize() > target)
        {
            Zove::Core::Pin* pin = stereo.GetLast();
            stereo.SetSize(stereo.GetSize() - 1);
            pin->Leave();
        }
        while (stereo.GetSize() < target)
            stereo.Push(new (*Strova::Detail::kStandardAllocator) Zove::Core::Pin(own, Zove::StereoStream::kObjectType, input));
    }
    impl.streamHash = 0;
    impl.MarkReparse();
    // Stored once the pins have changed, so GetIO gives the old layout until then; OnReset relies
    // on that.
    System::AtomicStore(impl.m_io, io);
    impl.Prepare();
    PluginProcessor& current = *impl.m_processor;
    // Enabling follows Prepare, and is skipped when the processor already agrees with the module's
    // switch.
    if (current.IsEnabled() != impl.m_component->m_enabled)
        current.Enable(own, impl.m_component->m_enabled != 0);
}

u8 PluginImpl::Open(WView path, Key format, Bytes id)
{
    // With the null processor in place, Opener does not find the same plug-in running and keep it:
    // an explicit open loads it again.
    InstallNull();
    Zove::Component::Record record(*m_component, ArrayViewOfType<const wchar_t>(L"Open VST"));
    u8 status;
    {
        // The inner scope ends the Opener first, so pins, preparation and enabling are finished
        // while the record is still open.
        Opener opener(*this, Array<wchar_t>(path), format, id);
        status = m_processor->GetStatus();
    }
    return status;
}

void PluginImpl::PreOpen(const Data::Dynamic& record)
{
    if (record.GetSize() == 0) return;
    // The plug-in running until now goes at once, although the new one is opened later.
    InstallNull();
    Reference<Object> request(new (*Strova::Detail::kStandardAllocator) Request(
        Tuple<Array<wchar_t>, Key, Array<u8>>(PluginRecord::GetPath(record),
                                              Key(PluginRecord::GetU32(record, PluginRecord::kFormat, Key("").value)),
                                              Array<u8>(PluginRecord::GetField(record, PluginRecord::kPluginID)))));
    OnStoreObject(RequestAddress(), std::move(request));
    // Gives the module the pins the registry recorded, so it can be connected while the plug-in is
    // still to be opened.
    Opener closing(*this, PluginRecord::GetU32(record, PluginRecord::kIO));
}

bool PluginImpl::RunPendingOpen()
{
    Object* found = nullptr;
    OnQueryObject(RequestAddress(), found);
    if (!found) return false;
    // Holds the request through the open: the Opener gets a view into its ID, and code run by the
    // plug-in could remove the request from the module.
    Reference<Object> keep(found);
    auto& request = static_cast<Request*>(found)->GetValue();
    {
        Opener opener(*this, Array<wchar_t>(Get<0>(request)), Get<1>(request), Get<2>(request).GetView());
    }
    DropPendingOpen();
    Reference<Object> flag(new (*Strova::Detail::kStandardAllocator) Flag(true));
    // Tells a reset that comes before the next refresh that this plug-in is fresh.
    OnStoreObject(FlagAddress(), std::move(flag));
    return true;
}

void PluginImpl::OnSetVariable(Key key, DSP::Integral32 value)
{
    Module::OnSetVariable(key, value);
    if (key == Zove::kBufferSize) m_blockSize = value.AsUnsigned();
    if (key == Zove::kSampleRate) m_sampleRate = value.AsFloat();
    // Runs for other variables too: a new resolution is not stored above but picked up by Prepare.
    Prepare();
}

void PluginImpl::OnSetProperty2(Address address, const void* value)
{
    if (!value || address != Address(RunTimeTypeIndex<ArrayViewOfType<const u8>>::value, kPreload)) return;
    const auto& bytes = *static_cast<const ArrayViewOfType<const u8>*>(value);
    // The value is four leading bytes, not used here, and then the plug-in's ID; an 8-byte value
    // carries a 4-byte ID.
    if (bytes.size < 4) return;
    const Bytes id = bytes.Sub(4, bytes.size - 4);
    // The plug-in is already running, so preloading it would just throw its state away.
    if (SameBytes(m_processor->GetPluginID(), id)) return;
    for (const Data::Dynamic& record : m_registry->GetPlugins())
    {
        // The first record with this ID wins, whatever its format; an ID the registry does not
        // know changes nothing.
        if (SameBytes(PluginRecord::GetField(record, PluginRecord::kPluginID), id))
        {
            PreOpen(record);
            return;
        }
    }
}

void PluginImpl::OnGetProperty2(Address address, void* value)
{
    if (!value)
    {
        Module::OnGetProperty2(address, value);
        return;
    }
    const u32 type = address.GetTypeIndex();
    const Key key = address.GetKey();
    if (type == RunTimeTypeIndex<u32>::value && key == Module::kProcessingDelay)
    {
        *static_cast<u32*>(value) = m_processor->GetProcessingDelay();
    }
    else if (type == RunTimeTypeIndex<ModuleCategoryTag>::value && key == Key())
    {
        // The category rests on IsSynth and the pin counts, so a waiting plug-in has to be opened
        // before it can be told.
        RunPendingOpen();
        const u32 io = GetIO();
        const bool evIn = io & 0xFF, evOut = (io >> 8) & 0xFF;
        const u32 chIn = (io >> 16) & 0xFF, pairsOut = (io >> 24) >> 1;
        ModuleCategory& category = *static_cast<ModuleCategory*>(value);
        // An effect with io 0x02020001 has chIn 2 and pairsOut 1, which gives category 4; an
        // instrument with 0x02000001 gives 3. When no branch fits, the caller's value stays.
        if (m_processor->IsSynth())
        {
            if (pairsOut > 0)
                category = 3;
            else if (evOut)
                category = 1;
        }
        else if (chIn >= 2 && pairsOut > 0)
            category = 4;
        else if (evIn && evOut)
            category = 2;
        else if (evOut)
            category = 1;
        // A plug-in that is away cannot say it is an instrument; audio out and none in is one,
        // and keeps the place of one (a key split lists the layer that plays it).
        else if (IsUnloaded() && chIn == 0 && pairsOut > 0)
            category = 3;
    }
    else if (type == RunTimeTypeIndex<WText>::value && key == kDefaultLabel)
    {
        RunPendingOpen();
        const PluginProcessor& p = *m_processor;
        // A plug-in that is away is known by what the module was read from.
        const bool away = IsUnloaded();
        const Tuple<u32, u32> pair = DatabaseKey(p.GetPath().GetView(), away ? m_unloaded.format.value : p.GetFormat().value,
                                                 away ? m_unloaded.id.GetView() : p.GetPluginID());
        Reference<Data::Dynamic> entry = PluginHost::GetModuleProperties(Get<0>(pair), Get<1>(pair));
        if (entry->GetSize() != 0)
        {
            *static_cast<WText*>(value) = PluginRecord::GetText(*entry, PluginRecord::kName);
        }
        else
        {
            // Its file's name, so a plug-in the database does not know (away, or its folder
            // left the VST list) is not shown nameless; asking the plug-in would run its code
            // at every redraw.
            const WView stem = File::RemoveExtension(Get<1>(File::SplitFilename(p.GetPath().GetView())));
            if (!stem.Empty()) *static_cast<WText*>(value) = WText(stem);
        }
    }
    else if (type == RunTimeTypeIndex<ArrayViewOfType<const char>>::value && key == kModuleType)
    {
        RunPendingOpen();
        const u32 io = GetIO();
        const u32 chIn = (io >> 16) & 0xFF, chOut = io >> 24;
        auto& text = *static_cast<ArrayViewOfType<const char>*>(value);
        if (m_processor->IsSynth() && chOut > 0)
            text = kTypeInstrument;
        else if (!m_processor->IsSynth() && chIn > 0 && chOut > 0)
            text = kTypeFX;
    }
    else if (type == RunTimeTypeIndex<u64>::value && key == Key("ChunkHash"))
    {
        RunPendingOpen();
        PluginHost::RendererAccessScope access;
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        // Hashes the processor's state alone: path, ID, bypass and pins do not enter. It runs
        // plug-in code on each query, hence the access scope.
        m_processor->OnEncode(encoder);
        *static_cast<u64*>(value) = Data::CalculateChecksum64(bytes.GetView());
    }
    else if (type == RunTimeTypeIndex<Data::Dynamic>::value && key == Key())
    {
        // The base class fills the metadata first, so the entries below are added to its result.
        Module::OnGetProperty2(address, value);
        RunPendingOpen();
        auto& metadata = *static_cast<Data::Dynamic*>(value);
        const PluginProcessor& p = *m_processor;
        const Bytes id = p.GetPluginID();
        if (p.GetFormat() == Key("VST2") && id.size >= 4)
        {
            u32 unique;
            // Copied because the ID's bytes need not be aligned for a u32; on a little-endian
            // machine 1, 2, 3, 4 reads as 0x04030201.
            std::memcpy(&unique, id.data, 4);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVstID, unique, false);
        }
        const Tuple<u32, u32> pair = DatabaseKey(p.GetPath().GetView(), p.GetFormat().value, id);
        Reference<Data::Dynamic> entry = PluginHost::GetModuleProperties(Get<0>(pair), Get<1>(pair));
        if (entry->GetSize() != 0)
        {
            constexpr auto kUtf8 = Nimbrel::DataType(12);
            const auto text = [](Bytes bytes) {
                return ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.data), bytes.size);
            };
            Nimbrel::SetMetaData(metadata, kUtf8, Lirrow::kCompany,
                                 text(PluginRecord::GetField(*entry, PluginRecord::kVendor)), true);
            Nimbrel::SetMetaData(metadata, kUtf8, Lirrow::kProduct,
                                 text(PluginRecord::GetField(*entry, PluginRecord::kName)), true);
        }
        metadata.OnRemoveObject(Address(File::ByteArray::GetTypeIndex(), Lirrow::kBank));
    }
    else if (type == RunTimeTypeIndex<Sequence<u64, Key>>::value && key == kParams)
    {
        auto& table = *static_cast<Sequence<u64, Key>*>(value);
        table.Clear();
        // Parameter keys are plain numbers: index i maps to Key(i), for a fixed 1024 entries
        // whatever the plug-in has.
        for (u32 i = 0; i < 1024; ++i)
            table.Push(u64(i), Key(i));
    }
    else
    {
        Module::OnGetProperty2(address, value);
    }
}

void PluginImpl::Component::OnRefresh(ProcessFunction& process, Reference<Object>& processor)
{
    // Processing starts in the prepare step, which puts the real process function into the process
    // info on its first run.
    process = &PluginProcessor::OnPrepareRT;
    processor = Owner().m_processor.Get();
    // The deferred open has now reached the processing side, so a later reset opens the plug-in
    // again.
    Owner().ClearOpenedDeferred();
}

void PluginImpl::Component::Enable(bool on)
{
    Zove::Component::Record record(*this, ArrayViewOfType<const wchar_t>(on ? L"Enable" : L"Bypass"));
    m_enabled = on ? 1 : 0;
    PluginProcessor& processor = *Owner().m_processor;
    // The switch is stored even if the processor already agrees, so the next processor gets it
    // too.
    if (processor.IsEnabled() != m_enabled) processor.Enable(Owner().GetOwnAccess(), on);
}

void PluginImpl::Component::OnReset()
{
    PluginImpl& module = Owner();
    // A plug-in opened just now from the request, or since the last refresh, is still in its
    // defaults; opening it again would gain nothing.
    if (module.RunPendingOpen() || module.HasOpenedDeferred()) return;
    const PluginProcessor& running = *module.m_processor;
    // A plug-in still away stays named, in its defaults, with its pins.
    const bool unloaded = module.IsUnloaded();
    const Key format = unloaded ? module.m_unloaded.format : running.GetFormat();
    // A copy, because the Opener clears m_unloaded and replaces the processor this view would
    // point into.
    Array<u8> id(unloaded ? module.m_unloaded.id.GetView() : running.GetPluginID());
    {
        Opener opener(module, Array<wchar_t>(running.GetPath()), format, id.GetView());
        // A failed open does not know the real layout. GetIO still gives the old one here, so the
        // pins and their connections stay.
        if (unloaded && module.m_processor->GetStatus() == 0) opener.io = module.GetIO();
    }
    // Set after the Opener, whose constructor cleared it. The empty state stands for defaults;
    // path, format and ID are still saved.
    if (unloaded && module.m_processor->GetStatus() == 0) module.m_unloaded = {format, std::move(id), Array<u8>(), true};
}

u16 PluginImpl::Component::OnEncode(Data::Encoder& encoder) const
{
    Array<u8>& out = encoder.GetOutput();
    // Plug-in states are often large.
    if (out.GetCapacity() < out.GetSize() + 8192) out.template DoAllocate<true>(out.GetSize() + 8192);
    PluginImpl& module = Owner();
    // Without this a save made before the first use would write the null processor and lose the
    // plug-in the user chose.
    module.RunPendingOpen();
    const PluginProcessor& processor = *module.m_processor;
    const bool unloaded = module.IsUnloaded();
    // The order must match the newer branch of DecodeComponent: path, format, ID size, ID, switch,
    // pin counts, state. The state has no length of its own and runs to the end of the chunk.
    Data::Encode(encoder, processor.GetPath());
    encoder.Append(unloaded ? module.m_unloaded.format.value : processor.GetFormat().value);
    const Bytes id = unloaded ? module.m_unloaded.id.GetView() : processor.GetPluginID();
    encoder.Append(id.size);
    encoder.Append(id.data, id.size);
    encoder.Append(u8(m_enabled));
    encoder.Append(module.GetIO());
    if (unloaded)
    {
        encoder.Append(module.m_unloaded.state.GetData(), module.m_unloaded.state.GetSize());
        return 2;
    }
    // Inside such a scope the restored bytes are given back as they came, without asking the
    // plug-in, which might encode the same state differently.
    if (module.m_read && StateAsRead::GetCurrent())
    {
        encoder.Append(module.m_readState.GetData(), module.m_readState.GetSize());
        return 2;
    }
    // Only the read-back right after the restore asks for it: a state can be large.
    module.m_readState = Array<u8>();
    module.m_read = false;
    PluginHost::RendererAccessScope access;
    processor.OnEncode(encoder);
    return 2;
}

void PluginImpl::Component::OnDecode(u16 version, Data::Decoder& body, bool)
{
    // A request still waiting would otherwise open its plug-in over the one read here.
    Owner().DropPendingOpen();
    Owner().DecodeComponent(version, body);
}

void PluginImpl::DecodeComponent(u16 version, Data::Decoder& decoder)
{
    Array<wchar_t> path;
    u32 format = 0, io = 0;
    Array<u8> id;
    // Stays as it is when the older layout has no byte for it.
    u8 enabled = m_component->m_enabled;
    if (version == 1)
    {
        // This layout puts the ID field before the format, so its sixteen bytes are taken first
        // and cut to length once the format is known.
        const u8* stored = decoder.Take(16);
        format = decoder.Read<u32>();
        // Older VST2 modules stored their four-byte ID in a field of sixteen.
        if (stored) id = Array<u8>(ArrayViewOfType<const u8>(stored, format == Key("VST2").value ? 4 : 16));
        Data::Decode(decoder, path);
        // The same component layout also sits in 0x2000001 chunks, where the byte is absent and
        // the switch follows as a block of its own.
        if (g_outerVersion == kCurrentChunk) enabled = decoder.Read<u8>();
        io = decoder.Read<u32>();
        if (format == Key("VST2").value && File::CheckExtension(path.GetView(), iVST3::kFileExtensions[0]))
            path = File::CorrectExtension(path.GetView(), iVST2::kFileExtensions[0]);
    }
    else
    {
        Data::Decode(decoder, path);
        format = decoder.Read<u32>();
        const u32 count = decoder.Read<u32>();
        // The count comes from the file, so it is held against the bytes left before anything is
        // taken.
        const u8* bytes = decoder.CanHold(count, 1) ? decoder.Take(count) : nullptr;
        if (bytes) id = Array<u8>(ArrayViewOfType<const u8>(bytes, count));
        enabled = decoder.Read<u8>();
        io = decoder.Read<u32>();
    }
    // A damaged chunk changes nothing.
    if (decoder.HasFailed()) return;
    m_component->m_enabled = enabled ? 1 : 0;
    // Lives to the end of the function: the state is restored below first, and the pins, Prepare
    // and the switch follow when the Opener closes.
    Opener opener(*this, std::move(path), Key(format), id.GetView());
    // The saved layout wins over the plug-in's own, so saved connections find their pins even if
    // the plug-in is away.
    opener.io = io;
    Data::Decoder state(decoder.GetCursor(), decoder.GetRemaining());
    const ArrayViewOfType<const u8> stored(decoder.GetCursor(), decoder.GetRemaining());
    if (m_processor->GetStatus() == 0)
        m_unloaded = {Key(format), std::move(id), Array<u8>(stored), true};
    else
    {
        m_readState = Array<u8>(stored);
        m_read = true;
    }
    // The state is read through a decoder of its own; this one is moved to the end so that its
    // caller sees the chunk as used up.
    decoder.Skip(decoder.GetRemaining());
    PluginHost::RendererAccessScope access;
    m_processor->OnDecode(state);
}

void PluginImpl::DecodeOlderPluginBlock(Data::Decoder& decoder, bool wideCount)
{
    Data::Decoder block = TakeLegacyBlock(decoder);
    const u8* id = block.Take(4);
    // Chunk 0x2000000 stores the character count in two bytes, the two older versions in four.
    const u32 count = wideCount ? block.Read<u32>() : block.Read<u16>();
    Array<wchar_t> path;
    // Each character takes two bytes. A count larger than the block leaves the path empty, so a
    // damaged file cannot cause a huge allocation.
    if (block.CanHold(count, 2))
    {
        path.SetSize(count);
        for (u32 i = 0; i < count; ++i)
            path[i] = wchar_t(block.Read<u16>());
    }
    const u32 io = block.Read<u32>();
    if (block.HasFailed() || !id)
    {
        decoder.Fail();
        return;
    }
    // These blocks hold VST2 plug-ins with a four-byte ID. As in DecodeComponent, the Opener
    // closes after the state has been read.
    Opener opener(*this, std::move(path), Key("VST2"), ArrayViewOfType<const u8>(id, 4));
    opener.io = io;
    PluginHost::RendererAccessScope access;
    m_processor->OnDecode(block);
}

bool PluginImpl::OnDecodeChunk(u32 version, Data::Decoder& decoder, bool session, Array<wchar_t>& error)
{
    DropPendingOpen();
    if (version == kCurrentChunk || version == kChunk2001) g_outerVersion = version;
    switch (version)
    {
    case kCurrentChunk:
        // The base class reads the chunk's components, which brings the plug-in part back to
        // Component::OnDecode with its own version.
        return Module::OnDecodeChunk(version, decoder, session, error);
    case kChunk2001:
    {
        LegacyImportComponentChunk(GetStandard(), decoder, session);
        Data::Decoder body = TakeLegacyBlock(decoder);
        if (!decoder.HasFailed()) m_component->OnDecode(1, body, session);
        m_component->m_enabled = DecodeLegacyBypass(GetOwnAccess(), decoder) ? 1 : 0;
        // The component's Opener has already closed with the earlier switch, so the value read
        // after it is applied here.
        m_processor->Enable(GetOwnAccess(), m_component->m_enabled != 0);
        LegacyImportComponentChunk(*m_parameters, decoder, session);
        return !decoder.HasFailed();
    }
    case kChunk2000:
    case kChunk1001:
    case kChunk1000:
    {
        LegacyImportComponentChunk(GetStandard(), decoder, session);
        DecodeOlderPluginBlock(decoder, version != kChunk2000);
        // The oldest version ends after the plug-in block; the others add the bypass block and the
        // parameters.
        if (version != kChunk1000)
        {
            m_component->m_enabled = DecodeLegacyBypass(GetOwnAccess(), decoder) ? 1 : 0;
            m_processor->Enable(GetOwnAccess(), m_component->m_enabled != 0);
            LegacyImportComponentChunk(*m_parameters, decoder, session);
            // The parameters come after the plug-in's state, so the processor is synchronised with
            // them last.
            m_processor->SyncToParameterSet();
        }
        return !decoder.HasFailed();
    }
    default:
        return false;
    }
}

bool PluginImpl::OnImport(WView path, Array<wchar_t>& error)
{
    const Array<u8> bytes = File::Open(path);
    PluginHost::RendererAccessScope access;
    return iVST2::CreateFromPreset(*this, GetOwnAccess(), bytes.GetView(), error);
}

System::Window& PluginImpl::AquireEditor(System::Point<int> position)
{
    PluginHost::RendererAccessScope access;
    System::Window& held = *m_window;
    // A module has one editor window; asking again raises the open one.
    if (&held != Strova::Detail::NullInstance<System::Window>::instance)
    {
        held.SendTop();
        return held;
    }
    // A loaded plug-in without an editor would only get an empty black window, and its
    // effEditOpen must not be called; a missing plug-in still shows the empty window.
    if (m_processor->GetStatus() != 0 && !m_processor->HasEditor()) return held;
    System::Window& window = *System::Window::Create(System::kWindowTitleBar, false);
    // Set before the editor is made: a plug-in may ask for its size while it opens its view, and
    // SetSize looks the window up through the module.
    m_window = window;
    window.SetRect(position.x, position.y, 512, 256);
    PluginProcessor::Editor* editor = m_processor->CreateEditor(GetOwnAccess(), window);
    if (!editor)
    {
        // The plug-in gave no view after all: the unshown window goes again.
        m_window = held;
        // Takes the window over just to release it at the end of the block.
        Reference<System::Window> unused(&window);
        return held;
    }
    // The client is in place before the final SetRect, so that it can report the rectangle to the
    // module.
    window.SetClient(*editor);
    System::Size<int> size = editor->GetClientSize();
    // One side of zero is enough for the default size: 0 by 300 also becomes 512 by 256.
    if (size.width * size.height == 0) size = {512, 256};
    window.SetRect(position.x, position.y, size.width, size.height);
    // Shown last, so the user does not see the window at its provisional size.
    window.SetDisplayMode(System::kWindowNormal);
    return window;
}

Plugin::Capture PluginImpl::CaptureImage() const
{
    System::Window& window = *m_window;
    if (&window == Strova::Detail::NullInstance<System::Window>::instance) return Capture();
    PluginHost::RendererAccessScope access;
    Reference<System::BitmapBuffer> buffer(window.CreateExportBitmapBuffer(1));
    window.ExportBitmap(*buffer);
    System::BitmapInfo& info = Get<0>(buffer->GetValue());
    Array<u8>& pixels = Get<1>(buffer->GetValue());
    // Looks at the first half of the pixels, at three bytes each: 300 by 200 pixels are 180000
    // bytes, so 30000 of 60000 are read. An empty buffer gives 1, and the bounds test in the loop
    // stops that read.
    const u32 count = std::max(1u, pixels.GetSize() / 6);
    Sequence<u32> colours;
    // Collects distinct colours and stops at the fifth, which is enough to count as a picture;
    // most real windows end the loop early.
    for (u32 i = 0; i < count && 3 * i + 2 < pixels.GetSize() && colours.GetSize() <= 4; ++i)
        colours.Retrieve(u32(pixels[3 * i]) | u32(pixels[3 * i + 1]) << 8 | u32(pixels[3 * i + 2]) << 16);
    if (colours.GetSize() <= 4)
    {
        // A blank or unrendered window is no picture.
        pixels.SetSize(0);
        info.width = info.height = 0;
        GetTopNetwork().PostMessage(WView(L"Could not capture image"));
    }
    return Capture(info, std::move(pixels));
}
} // namespace Tessaline::Engine
