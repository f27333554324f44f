/*
 * Runs an engine module as a list of components, one standard and others switched on and off at
 * run time, through audio, undo and stored state. OnConnect collects the components' process
 * callbacks in a new ProcessData and picks an OnProcess variant that walks them for each block. In
 * a stored chunk the standard component comes first and names the dynamic ones, whose own chunks
 * follow in list order. Switching components while a chunk is being decoded would upset that
 * order, so such changes are noted in a pending table and finished when the decode ends.
 */
#include "engine/module.h"

#include "engine/callback.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/data/checksum.h"
#include "strova/data/codec.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/vm/string.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/property_set.h"
#include "zove/transaction.h"

#include <array>
#include <cstring>

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

const Strova::ObjectClass Module::kObjectType(&Zove::Module::kObjectType, &Strova::RunTimeTypeIndex<Module>::value,
                                              "Module", Strova::Key("Module"));
const Strova::ObjectClass StandardComponent::kObjectType(&Zove::Component::kObjectType,
                                                         &Strova::RunTimeTypeIndex<StandardComponent>::value,
                                                         "StandardComponent", Strova::Key("StandardComponent"));
// Indexed by ModuleCategory, 0 to 4; the property code maps larger values to the empty name at 0.
const char* const kCategories[5] = {"", "EventGenerator", "EventProcessor", "AudioGenerator", "AudioProcessor"};

namespace
{
using Strova::Detail::Heap;
// Used for components that offer no interface of their own, so that a ComponentRef's interface is
// not null. Its inherited OnRefresh supplies no callback.
struct NullComponentInterface final : iComponent
{
};
NullComponentInterface g_nullInterface;

// Class key in the upper 32 bits, instance key in the lower: c = 1 and i = 2 give
// 0x0000000100000002. Undo and decoding split keys the same way.
constexpr u64 MakeKey(Strova::Key c, Strova::Key i) { return (u64(c.value) << 32) | i.value; }

void Describe(WText& text, const wchar_t* prefix, const WText& name)
{
    text = Strova::MakeView(prefix);
    text.Push(name.GetView());
}

// The 4-byte argument of the standard component's undo records: the kind, little-endian.
template <u32 kKind> Strova::ArrayViewOfType<const u8> KindArguments()
{
    // Static because the returned view points at it and is used after the function has returned.
    static const u32 kind = kKind;
    return {reinterpret_cast<const u8*>(&kind), 4};
}

Strova::ArrayViewOfType<const u8> EnableArguments() { return KindArguments<StandardComponent::kEnableComponent.value>(); }

// ---- delay compensation ----

constexpr u32 kLargestRing = 1u << 20;

// The delayed copy of one input: a stereo stream of its own with a ring behind it.
class DelayUnit : public Zove::StereoStream
{
public:
    Zove::Core::Stream* source = nullptr;
    u32 ringSize = 0;
    u32 mask = 0;
    u32 write = 0;
    u32 delay = 0;
    Strova::Array<float> ring; // interleaved left, right
    u8 processed = 0;

    // The size must be a power of two, since size - 1 serves as the index mask: 1024 gives 1023.
    // The delay must be below the size, or the read position would wrap onto newer samples.
    void Build(u32 frames, u32 size, u32 d)
    {
        OnSetVariable(Zove::kBufferSize, DSP::Integral32(frames));
        ringSize = size;
        mask = size - 1;
        write = 0;
        delay = d;
        // Two floats for each frame, with four frames more than the mask can reach: size 1024
        // allocates 2056 floats. Clearing them makes the first delayed frames silent.
        ring = Strova::Array<float>(2 * (size + 4));
        std::memset(ring.GetData(), 0, sizeof(float) * ring.GetSize());
    }

    void Run(u32 n)
    {
        if (n)
        {
            const auto& in = static_cast<const Zove::StereoStream&>(*source);
            float* r = ring.GetData();
            for (u32 i = 0; i < n; ++i)
            {
                // The sample is stored before the delayed one is read, so a delay of 0 would pass
                // the input straight through. The subtraction may go below zero; the mask brings
                // it back: write 10, delay 100 and mask 1023 read position 934.
                const u32 p = write;
                r[2 * p] = in.left[i];
                r[2 * p + 1] = in.right[i];
                const u32 q = (p - delay) & mask;
                left[i] = r[2 * q];
                right[i] = r[2 * q + 1];
                write = (p + 1) & mask;
            }
        }
        processed = 1;
    }
};

bool IsStereo(const Zove::Core::Stream& stream) { return stream.IsKindOf(Zove::StereoStream::kObjectType); }
bool IsEvents(const Zove::Core::Stream& stream) { return stream.IsKindOf(Zove::EventStream::kObjectType); }

// Gives a power of two from 1024 up to kLargestRing that covers the block size and is greater than
// the delay. 512 frames with a delay of 1500 give 2048, and a delay of exactly 1024 also gives
// 2048. At the upper limit the delay may still be too large, and the caller has to shorten it.
u32 RingSizeFor(u32 frames, u32 delay)
{
    u32 size = 1024;
    while (size < frames && size < kLargestRing)
        size <<= 1;
    // A delay must stay below the ring: grow the ring to hold it, up to the largest ring.
    while (size <= delay && size < kLargestRing)
        size <<= 1;
    return size;
}

// Delay compensation for one connection, which lines up stereo inputs that arrive with different
// latencies. The inputs array has the module's inputs in their original order, with delay units in
// place of the early ones. It holds plain pointers, so the units array, which owns the delay
// units, must be kept together with it.
struct PDC
{
    bool enabled = false;
    u32 maxLatency = 0;
    Strova::Array<Strova::Reference<DelayUnit, false>> units;
    Strova::Array<Zove::Core::Stream*> inputs;
};
} // namespace

// What OnConnect prepares and OnProcess works from: the delay compensation and copies of the
// component entries that have a callback, keyed by priority.
class ProcessData : public Strova::Object
{
public:
    PDC pdc;
    Strova::Sequence<s32, Module::ComponentRef> callbacks;
};

namespace
{
// Declared ahead of the table because the two refer to each other: the table takes the address of
// each variant, and a first-block variant looks up its successor in the table.
template <bool kFirst, bool kPdc, bool kMulti> void OnProcess(unsigned int frames, Zove::Core::Module::TProcessInfo<false>& I);

using Variant = Zove::Core::Module::ProcessFunction;
// Bit 0 of the index selects the first-block variant, bit 1 delay compensation and bit 2 several
// callbacks. Index 5 is therefore the first block, without compensation, with several callbacks.
template <u32... I> constexpr std::array<Variant, 8> MakeTable(std::integer_sequence<u32, I...>)
{
    return {&OnProcess<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0>...};
}
constexpr std::array<Variant, 8> kFunctions = MakeTable(std::make_integer_sequence<u32, 8>());

template <bool kFirst, bool kPdc, bool kMulti> void OnProcess(unsigned int frames, Zove::Core::Module::TProcessInfo<false>& I)
{
    auto& data = *static_cast<ProcessData*>(I.processData);
    iComponent::ProcessInfo info{I.module, I.inputs, static_cast<u32>(I.numInputs), I.outputs,
                                 static_cast<u32>(I.numOutputs), frames, nullptr, nullptr, nullptr};
    if constexpr (kPdc)
    {
        // The units must run before the callbacks, which then read the delayed copies of this same
        // block through the replaced input array.
        for (auto& unit : data.pdc.units)
            unit->Run(frames);
        info.inputs = data.pdc.inputs.GetData();
    }
    // The compensating variants also take the real count, because compensation may be on with no
    // callback at all. The plain variant runs one callback at most.
    const u32 count = kMulti || kPdc ? data.callbacks.GetSize() : (data.callbacks.Empty() ? 0u : 1u);
    for (u32 i = 0; i < count; ++i)
    {
        Module::ComponentRef& entry = data.callbacks.GetValue(i);
        info.component = entry.component.Get();
        // The first block after a connection starts from the callback given by OnRefresh, later
        // blocks from the one left by the block before.
        info.process = kFirst ? entry.process : entry.current;
        info.processor = entry.processor.Get();
        if (info.process) info.process(info);
        // A callback may replace info.process while it runs, and the replacement takes over from
        // the next block. If it sets null, the component is passed over until the next connection.
        entry.current = info.process;
    }
    // Hands over to the same variant without bit 0, so the first-block start happens once: 7 is
    // followed by 6.
    if constexpr (kFirst) I.processFunction = kFunctions[(kPdc ? 2 : 0) | (kMulti ? 4 : 0)];
}
} // namespace

// By default both arguments stay as they are, so a component that does no processing need not
// override this.
void iComponent::OnRefresh(ProcessFunction&, Strova::Reference<Strova::Object>&) {}

// Answers the query by which MakeComponentRef finds the interface of a component it knows only by
// its base type. The address carries the type index, so the caller's value must be an iComponent
// pointer; other addresses go on to the base class.
void EngineComponent::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<iComponent*>::value, iComponent::kKey))
    {
        *static_cast<iComponent**>(value) = this;
        return;
    }
    Zove::Component::OnGetProperty2(address, value);
}

// ---- the module ----

Module::Module(Zove::Core::Network& network, const Class& record)
    : Zove::Module(network, record.classID), m_record(&record), m_usage(Strova::ToCString(record.name).GetView())
{
    // Makes IsKindOf recognise an engine module, which GetLabel and GetChildByID check before they
    // cast.
    m_class = &kObjectType;
    // Registered before any other component, because the chunk format and ComponentChunks both
    // count on the standard component being first.
    m_standard = new (Heap()) StandardComponent(GetOwnAccess());
    RegisterStaticComponent_(*m_standard);
    SetProcessData(*new (Heap()) ProcessData());
}

Module::~Module()
{
    // Dynamic components go first, then the static ones from the last back to the first, so the
    // standard component is the last to be let go.
    m_dynamic.Clear();
    while (!m_static.Empty())
        m_static.Remove(m_static.GetSize() - 1);
    // The process data holds copies of the component entries, so it is exchanged for the null
    // object as well.
    SetProcessData(Strova::Detail::gNullObject);
}

// The interface falls back to the null one and the processor starts as the null object, so callers
// can use both without a test.
Module::ComponentRef Module::MakeComponentRef(Zove::Component& component)
{
    ComponentRef ref;
    ref.component = &component;
    iComponent* found = nullptr;
    component.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<iComponent*>::value, iComponent::kKey), &found);
    ref.interface = found ? found : &g_nullInterface;
    ref.processor = &Strova::Detail::gNullObject;
    return ref;
}

void Module::RegisterStaticComponent_(Zove::Component& component) { m_static.Push(MakeComponentRef(component)); }

// Places the dynamic components behind the last static one, in table order.
// StandardComponent::OnEncode lists their keys in that same order, and a later decode matches
// chunks to components by position, so the list and the table must agree.
void Module::RelinkDynamics()
{
    Zove::Component* previous = m_static.Empty() ? nullptr : m_static.GetLast().component.Get();
    for (auto& item : m_dynamic)
    {
        Zove::Component& component = *item.value.component;
        if (previous)
            component.InsertAfter(GetOwnAccess(), *previous);
        else if (!component.IsAttached())
            component.Attach(GetOwnAccess());
        previous = &component;
    }
}

// Returns the component already in the table if there is one, with no undo record and no reset.
// Otherwise it creates the component, links it into the list and resets it.
Zove::Component* Module::EnableComponent2(Strova::Key c, Strova::Key i)
{
    const u64 k = MakeKey(c, i);
    if (ComponentRef* found = m_dynamic.SearchValue(k)) return found->component.Get();
    Zove::Component* component = OnCreateComponent(c, i);
    ComponentRef ref = MakeComponentRef(*component);
    WText description;
    Describe(description, L"Enable ", ref.interface->GetClassName());
    // Must be made before the table changes, since its undo side is a capture of the components as
    // they were.
    Zove::Component::Record record(*m_standard, description.GetView(), EnableArguments());
    m_dynamic.Insert(k, std::move(ref));
    RelinkDynamics();
    component->Reset();
    if (m_decoding && component->IsPersistent())
    {
        // The chunk being read was written without it: it takes no chunk until the end.
        NotePending(k, c, i, true);
        component->SetPersistent(false);
    }
    return component;
}

// Does nothing, and records nothing, when the component is not in the table.
void Module::DisableComponent2(Strova::Key c, Strova::Key i)
{
    const u64 k = MakeKey(c, i);
    const s32 at = m_dynamic.Search(k);
    if (at < 0) return;
    ComponentRef& ref = m_dynamic.GetValue(static_cast<u32>(at));
    if (m_decoding && ref.component->IsPersistent())
    {
        // Its chunk may still follow: it goes when the decode ends.
        NotePending(k, c, i, false);
        return;
    }
    WText description;
    Describe(description, L"Disable ", ref.interface->GetClassName());
    Zove::Component::Record record(*m_standard, description.GetView(), EnableArguments());
    // Detached before its entry is removed, as the entry may hold the last reference to the
    // component.
    ref.component->Detach(GetOwnAccess());
    m_dynamic.Remove(static_cast<u32>(at));
}

void Module::ClearDynamicComponents()
{
    // One record covers the whole loop, so a single undo brings all the components back.
    Zove::Component::Record record(*m_standard, Strova::ArrayViewOfType<const wchar_t>(L"Clear Components"),
                                   EnableArguments());
    while (!m_dynamic.Empty())
    {
        m_dynamic.GetValue(0).component->Detach(GetOwnAccess());
        m_dynamic.Remove(0);
    }
}

// Looks in the dynamic table first, then goes through the static components comparing both keys;
// null when neither has it.
const Zove::Component* Module::QueryComponent(Strova::Key c, Strova::Key i) const
{
    if (const ComponentRef* found = m_dynamic.SearchValue(MakeKey(c, i))) return found->component.Get();
    for (const ComponentRef& ref : m_static)
        if (ref.component->GetClassKey() == c && ref.component->GetKey() == i) return ref.component.Get();
    return nullptr;
}

Zove::Component* Module::QueryComponent(Strova::Key c, Strova::Key i)
{
    return const_cast<Zove::Component*>(static_cast<const Module&>(*this).QueryComponent(c, i));
}

Zove::Component* Module::OnCreateComponent(Strova::Key c, Strova::Key i)
{
    // Three fields of 8 bytes: the access pointer, then the class key and the instance key, each
    // widened from 32 bits. Copying the pointer as 8 bytes relies on a 64-bit build.
    u8 arguments[24];
    Zove::Core::Access* access = &GetOwnAccess();
    const u64 ck = c.value, ik = i.value;
    std::memcpy(arguments, &access, 8);
    std::memcpy(arguments + 8, &ck, 8);
    std::memcpy(arguments + 16, &ik, 8);
    Strova::Array<u8> answer = Callback(kCreateComponent, Strova::ArrayViewOfType<const u8>(arguments, 24));
    // A shorter answer or a null pointer means that the callback made nothing.
    if (answer.GetSize() >= 8)
    {
        Zove::Component* made = nullptr;
        std::memcpy(&made, answer.GetData(), 8);
        if (made) return made;
    }
    // The placeholder keeps the component's bytes for the next save, so callers get a component
    // even for keys nobody knows. It is given the instance key alone; the class key survives in
    // the table's key.
    return new (Heap()) UnknownComponent(GetOwnAccess(), i);
}

namespace
{
Strova::Address PendingAddress() { return Strova::Address(Module::PendingTable::GetTypeIndex(), Strova::Key()); }
} // namespace

// The table lives in the module's object store and exists only once a change has been noted, so
// null is the usual answer.
const Module::PendingTable* Module::GetPendingTable() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(PendingAddress(), found);
    return found && found->IsKindOf(PendingTable::kObjectType) ? static_cast<const PendingTable*>(found) : nullptr;
}

// Notes a change for ApplyPending. With keep true the component was enabled during the decode and
// becomes persistent again; with keep false it is to be removed. A second note for the same key
// replaces the first.
void Module::NotePending(u64 key, Strova::Key c, Strova::Key i, bool keep)
{
    auto* table = const_cast<PendingTable*>(GetPendingTable());
    if (!table)
    {
        table = new (Heap()) PendingTable();
        OnStoreObject(PendingAddress(), Strova::Reference<Strova::Object>(table));
    }
    table->GetValue().Retrieve(key) = Strova::Tuple<Strova::Key, Strova::Key, bool>(c, i, keep);
}

// Finishes the component changes that were put off during a decode, then leaves the decoding
// state. OnDecodeChunk reaches it through a scope guard.
void Module::ApplyPending()
{
    if (const PendingTable* found = GetPendingTable())
    {
        // Keeps the table alive while its entries are being walked.
        Strova::Reference<Strova::Object> hold(const_cast<PendingTable*>(found));
        for (const auto& item : found->GetValue())
        {
            const auto& entry = item.value;
            Zove::Component* component = QueryComponent(Strova::Get<0>(entry), Strova::Get<1>(entry));
            // A component enabled and then disabled within one decode is already gone: it was no
            // longer persistent, so DisableComponent2 removed it at once.
            if (!component) continue;
            if (Strova::Get<2>(entry))
                component->SetPersistent(true);
            else
            {
                component->Detach(GetOwnAccess());
                for (s32 at; (at = m_dynamic.Search(item.key)) >= 0;)
                    m_dynamic.Remove(static_cast<u32>(at));
            }
        }
        OnRemoveObject(PendingAddress());
    }
    // From here on enabling and disabling take full effect at once again.
    m_decoding = 0;
}

// Derives the category from the kinds of streams at the pins, and the order of the tests decides
// mixed cases. A module with event and stereo inputs and a stereo output gives 3, not 4. One with
// a stereo output and no inputs gives 0.
ModuleCategory Module::GetCategory()
{
    bool eventIn = false, eventOut = false, stereoIn = false, stereoOut = false;
    for (const Zove::Core::Pin& pin : GetInputs())
    {
        eventIn |= pin.GetStreamClass().record == &Zove::EventStream::kObjectType;
        stereoIn |= pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    }
    for (const Zove::Core::Pin& pin : GetOutputs())
    {
        eventOut |= pin.GetStreamClass().record == &Zove::EventStream::kObjectType;
        stereoOut |= pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    }
    if (GetOutputs().GetCount() == 0) return 0;
    if (eventIn && stereoOut) return 3;
    if (stereoIn && stereoOut) return 4;
    if (eventIn && eventOut) return 2;
    return 0;
}

// The type index in the address tells what value points to, so each cast holds only behind its own
// type check. A null value returns at once, and an address that is not handled leaves the value as
// it was.
void Module::OnGetProperty2(Strova::Address address, void* value)
{
    if (!value) return;
    const u32 type = address.GetTypeIndex();
    const Strova::Key key = address.GetKey();
    if (type == Strova::RunTimeTypeIndex<ModuleCategoryTag>::value && key == Strova::Key())
        *static_cast<ModuleCategory*>(value) = GetCategory();
    else if (type == Strova::RunTimeTypeIndex<WText>::value && key == Strova::Key("DefaultLabel"))
        *static_cast<WText*>(value) = WText(m_record->name);
    else if (type == Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value && key == Strova::Key("ModuleType"))
    {
        ModuleCategory category = 0;
        // Asked as a property rather than through GetCategory, so that a category supplied by a
        // derived class is used here too.
        OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()), &category);
        *static_cast<Strova::ArrayViewOfType<const char>*>(value) = Strova::MakeView(kCategories[category < 5 ? category : 0]);
    }
    else if (type == Strova::RunTimeTypeIndex<u64>::value && key == Strova::Key("ChunkHash"))
        *static_cast<u64*>(value) = Strova::Data::CalculateChecksum64(ComponentChunks(false).GetView());
    else if (type == Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value && key == Strova::Key())
        FillMetaData(*static_cast<Strova::Data::Dynamic*>(value));
}

// With all set to false the first component is left out. That is the standard one, which holds the
// label, so renaming a module does not change its ChunkHash.
Strova::Array<u8> Module::ComponentChunks(bool all) const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    bool first = true;
    for (const Zove::Component& component : GetComponents())
    {
        if (all || !first) component.Encode(encoder);
        first = false;
    }
    return bytes;
}

namespace
{
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

template <class T> void PutMeta(Strova::Data::Dynamic& metadata, u32 type, const char* key, const T& value)
{
    Nimbrel::SetMetaData(metadata, static_cast<Nimbrel::DataType>(type), Strova::Key(std::string_view(key)), value, false);
}
} // namespace

void Module::FillMetaData(Strova::Data::Dynamic& metadata)
{
    constexpr u32 kText = 12, kName = 10, kWord = 2, kLong = 3;
    Strova::Object* company = nullptr;
    // A company already present in the metadata is kept; the default is written only where there
    // is none.
    metadata.OnQueryObject(BytesAt(Strova::Key("Company")), company);
    if (!company) PutMeta(metadata, kText, "Company", Strova::ToCString(Quib::kMorvaine));
    PutMeta(metadata, kText, "Product", Strova::ToCString(m_record->parent->name));
    if (!m_record->IsRoot()) PutMeta(metadata, kText, "Bank", Strova::ToCString(m_record->name));
    Nimbrel::SetStandardFields(metadata);
    const PatchLibrary& library = GetPatchLibrary();
    PutMeta(metadata, kText, "Type", library.getModuleType(*this));
    // Counted in the order event inputs, event outputs, stereo inputs, stereo outputs.
    u32 counts[4] = {0, 0, 0, 0};
    for (const Zove::Core::Pin& pin : GetInputs())
    {
        counts[0] += pin.GetStreamClass().record == &Zove::EventStream::kObjectType;
        counts[2] += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    }
    for (const Zove::Core::Pin& pin : GetOutputs())
    {
        counts[1] += pin.GetStreamClass().record == &Zove::EventStream::kObjectType;
        counts[3] += pin.GetStreamClass().record == &Zove::StereoStream::kObjectType;
    }
    // One byte for each count, the first in the lowest: one event input and two stereo outputs
    // give 0x02000001. A count keeps its low 8 bits only, so 256 would read as 0.
    const u32 pins = (counts[0] & 0xFF) | ((counts[1] & 0xFF) << 8) | ((counts[2] & 0xFF) << 16) | ((counts[3] & 0xFF) << 24);
    PutMeta(metadata, kWord, "Pins", pins);
    // The label is the user's text: narrowed byte by byte, letters past Latin-1 would be dropped.
    Strova::Array<char> name;
    Strova::EncodeUTF8(Engine::GetLabel(*this, L"").GetView(), name);
    PutMeta(metadata, kName, "Name", name);
    PutMeta(metadata, kText, "FileType", Strova::ToCString(static_cast<Zove::Detail::iFileFormat&>(*this).OnGetFileExtension()));
    PutMeta(metadata, kLong, "Hash", library.getChunkHash(*this));
}

void Module::OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object)
{
    // A string stored under "type" has its text replaced by the class name, whatever it held. The
    // object itself is changed, so others that share it see the new text.
    if (!object.IsNull() && address == Strova::Address(Strova::RunTimeTypeIndex<Strova::VM::String>::value, Strova::Key("type")) &&
        object->IsKindOf(Strova::VM::String::kObjectType))
        static_cast<Strova::VM::String&>(*object).SetText(m_record->name);
    Zove::Module::OnStoreObject(address, std::move(object));
}

void Module::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    // One key and value pair is passed to the static components first and then to the dynamic
    // ones.
    Strova::ObjectOf<Strova::Tuple<Strova::Key, DSP::Integral32>> argument(key, value);
    for (ComponentRef& ref : m_static)
        (*ref.component)(Strova::Key("OnSetVariable"), argument);
    for (auto& item : m_dynamic)
        (*item.value.component)(Strova::Key("OnSetVariable"), argument);
}

// ---- files ----

bool Module::OpenFrom(WView path)
{
    Strova::File::FileSystem& files = GetTopNetwork().GetFileSystem();
    Strova::File::FileSystem::Lock lock(files);
    // The file's own folder becomes a search path while the file is opened, so files stored beside
    // it can be found. The lock is taken first and, being destroyed last, is still held when the
    // path is withdrawn.
    Strova::Reference<Strova::File::FileSystem::Locator> folder =
        Strova::File::CreateSearchPath(Strova::File::SplitFilename(path).Get<0>(), Strova::Key());
    Strova::File::FileSystem::ScopedLocator scoped(lock, *folder, true);
    return Zove::Module::Open(path);
}

bool Module::Open(WView path)
{
    const bool opened = OpenFrom(path);
    // Clears the label after loading, since decoding may have set one from the file; GetLabel then
    // falls back to the default. A failed open does not clear it.
    if (opened) m_standard->ClearLabel();
    return opened;
}

// Encodes the module's metadata, without its name, path and file type, and stores the bytes under
// "metadata" in the module's own metadata. Both ways of saving call this before the base class
// does its work.
void Module::PrepareMetaDataForSave(Module& module)
{
    Strova::Reference<Strova::Data::Dynamic> metadata = GetPatchLibrary().getMetaData(module);
    for (const char* name : {"Name", "Path", "FileType"})
        metadata->OnRemoveObject(BytesAt(Strova::Key(std::string_view(name))));
    auto* bytes = new (Heap()) Strova::File::ByteArray(Nimbrel::EncodeMetaData(*metadata));
    module.GetMetaData().OnStoreObject(BytesAt(Strova::Key("metadata")), Strova::Reference<Strova::Object>(bytes));
}

bool Module::Save(WView path, bool monolith)
{
    PrepareMetaDataForSave(*this);
    return Zove::Module::Save(path, monolith);
}

// The product number is not used; this saves exactly as Save does.
bool Module::SaveWithProductID(WView path, bool monolith, u32) { return Save(path, monolith); }

bool Module::CollectAndSave(WView path)
{
    PrepareMetaDataForSave(*this);
    return Zove::Module::CollectAndSave(path);
}

// Resets the standard component as a whole, which takes the label and the dynamic components with
// it.
void Module::ClearPresetProductID() { m_standard->Reset(); }

Strova::Array<wchar_t> Module::OnGetFileExtension() const { return Strova::Array<wchar_t>(m_record->extension); }

// Writes the chunks in list order, so the standard component's list of keys comes before the
// chunks of the components it names. The version returned is the one OnDecodeChunk compares.
Strova::u32 Module::OnEncodeChunk(Strova::Data::Encoder& encoder) const
{
    for (const Zove::Component& component : GetComponents())
        component.Encode(encoder);
    return m_record->chunkVersion;
}

void Module::OnResetComponents()
{
    // The standard component is reset first and detaches the dynamic ones, so the walk then goes
    // on through the static components.
    for (Zove::Component& component : GetComponents())
        component.Reset();
}

bool Module::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>&)
{
    m_decoding = 1;
    // Applies the pending changes on each way out of the function, so the module does not remain
    // in the decoding state.
    struct End
    {
        Module& module;
        ~End() { module.ApplyPending(); }
    } end{*this};
    if (version == m_record->chunkVersion)
    {
        // The standard component comes first and relinks the dynamic ones after the static
        // ones, so the walk continues through exactly the components whose chunks follow.
        for (Zove::Component* c = GetComponents().GetFirst(); c; c = c->GetNext())
            c->Decode(decoder, session);
    }
    else
    {
        // Any other version is read as a row of entries that carry their own sizes. The next
        // component is fetched after the import, because the standard component may have changed
        // the list by then.
        for (Zove::Component* c = GetComponents().GetFirst(); c; c = c->GetNext())
            LegacyImportComponentChunk(*c, decoder, false);
    }
    return true;
}

// Reads one older entry: a 4-byte size, 8 bytes that are skipped, then the body, which is decoded
// as version 0.
void Module::LegacyImportComponentChunk(Zove::Component& component, Strova::Data::Decoder& decoder, bool session)
{
    const u32 size = decoder.Read<u32>();
    decoder.Skip(8);
    // The body is read within its own bounds; the next entry starts after it however much
    // the component read.
    const u32 n = size < decoder.GetRemaining() ? size : decoder.GetRemaining();
    const u8* body = decoder.Take(n);
    Strova::Data::Decoder inner(body, n);
    component.OnDecode(0, inner, session);
    component.Notify();
}

void Module::LegacyDecodeComponent(Zove::Component& component, Strova::Data::Decoder& decoder, bool session)
{
    // There is no size in front here, so the decoder ends up wherever the component stops reading.
    component.OnDecode(0, decoder, session);
    component.Notify();
}

void Module::ImportRasChunk(Strova::Data::Decoder& decoder)
{
    // Version 0 lists no dynamic components, so this import also removes those the module has.
    m_standard->OnDecode(0, decoder, false);
    m_standard->Notify();
}

// Reads an older bypass entry through a temporary property set and returns whether it was enabled.
// Only a stored value whose first byte is 0 gives false; a missing, empty or differently typed
// value counts as enabled.
bool Module::DecodeLegacyBypass(Zove::Core::Access& access, Strova::Data::Decoder& decoder)
{
    Strova::Reference<Zove::PropertySet, false> set(new (Heap()) Zove::PropertySet(access, Strova::Key("PropertySet")));
    LegacyImportComponentChunk(*set, decoder, false);
    Strova::Object* found = nullptr;
    set->GetSet().OnQueryObject(BytesAt(Strova::Key("Enabled")), found);
    // The temporary set must leave the module's list before it goes. The value found in it stays
    // valid, because the reference holds the set until the function returns.
    set->Detach(access);
    if (!found || !found->IsKindOf(Strova::File::ByteArray::kObjectType)) return true;
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
    return bytes.Empty() || bytes[0] != 0;
}

namespace
{
Strova::Address RequestAddress()
{
    return Strova::Address(Strova::RunTimeTypeIndex<Nimbrel::Request>::value, Module::kContentReference);
}
} // namespace

// Carries what a content request needs when its answer arrives, possibly long after OnImportChunk
// has returned. Both callbacks hold a copy, which keeps the database referenced but not the
// module.
struct Module::ContentImport
{
    // Weak, so a pending request does not keep a deleted module alive; Alive then gives null and
    // the answer is not applied.
    Strova::Detail::WeakReference<Zove::Module> module;
    Strova::Reference<Nimbrel::Database> database;
    u32 record;

    Module* Alive() const { return module.IsAlive() ? static_cast<Module*>(module.Get()) : nullptr; }

    void Succeed() const
    {
        Module* target = Alive();
        if (!target) return;
        // Keeps the module alive while the preset is opened and the request is removed.
        Strova::Reference<Zove::Module> hold(target);
        const Nimbrel::ConstRecord found = Nimbrel::GetRecordByUniqueID(database->GetTable(), record);
        const PatchLibrary& library = GetPatchLibrary();
        // A record that can no longer be found gives an empty path, and the module then stays as
        // it is.
        const WText path = found.IsValid() ? library.makeCloudPath(*database, found, library.content) : WText();
        if (!path.Empty() && target->OpenFrom(path.GetView())) target->m_standard->ClearLabel();
        target->OnRemoveObject(RequestAddress());
    }

    void Fail() const
    {
        if (Module* target = Alive()) target->OnRemoveObject(RequestAddress());
        // Posted even when the module is already gone.
        PostGlobalNotification(Strova::ArrayViewOfType<const wchar_t>(L"No Connection"));
    }
};

// Handles a chunk that refers to database content instead of holding it. It has a 16-bit length
// and the file extension in 16-bit units, then the database class, the record number and a tail of
// further bytes. Another key, a length the data cannot hold or a different extension gives false.
bool Module::OnImportChunk(Strova::Key key, u32, Strova::Data::Decoder& decoder, bool, Strova::Array<wchar_t>&)
{
    if (key != kContentReference) return false;
    const u16 count = decoder.Read<u16>();
    if (!decoder.CanHold(count, 2)) return false;
    const Strova::Array<wchar_t> extension = static_cast<Zove::Detail::iFileFormat&>(*this).OnGetFileExtension();
    bool same = extension.GetSize() == count;
    for (u32 i = 0; i < count; ++i)
    {
        const u16 unit = decoder.Read<u16>();
        // The flag starts out false when the lengths differ, so the extension is not indexed past
        // its end.
        if (same && static_cast<u16>(extension[i]) != unit) same = false;
    }
    if (!same) return false;
    const Strova::Key databaseClass(decoder.Read<u32>());
    const u32 record = decoder.Read<u32>();
    // With no session running the chunk is accepted, but no content is requested.
    if (!Nimbrel::Session::IsAwake()) return true;
    const PatchLibrary& library = GetPatchLibrary();
    Strova::Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    ContentImport import{Strova::Detail::WeakReference<Zove::Module>(*this),
                         session->Retrieve(Strova::Key(std::string_view(library.nameSpace.data, library.nameSpace.size)),
                                           databaseClass),
                         record};
    const Strova::Key columns[1] = {library.content};
    const u32 records[1] = {record};
    // The callbacks capture the import by value, since the local object is gone by the time a
    // later answer comes.
    Strova::Reference<Nimbrel::Request> request = import.database->GetChunks(
        Strova::ArrayViewOfType<const Strova::Key>(columns, 1), Strova::ArrayViewOfType<const u32>(records, 1),
        [import] { import.Succeed(); }, [import] { import.Fail(); });
    // An answer that came at once has run its callback already.
    if (!request.IsNull() && request->pending) OnStoreObject(RequestAddress(), Strova::Reference<Strova::Object>(request.Get()));
    const u32 rest = decoder.GetRemaining();
    const Strova::ArrayViewOfType<const u8> tail(decoder.Take(rest), rest);
    // The property receives a view into the decoder's data, to be read during this call.
    OnSetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const u8>>::value, kContentReference),
                   &tail);
    return true;
}

// Prepares processing after a change in the connections. If bit 0 of the flags is set, latencies
// and delay units are worked out afresh; otherwise the previous ones are carried over. In both
// cases the components are asked for their callbacks again and a new ProcessData is built.
void Module::OnConnect(Strova::Flags<u8> flags, TProcessInfo<true>& P)
{
    // The process data may still be the null object, so prev is read only behind a check for that.
    auto& prev = static_cast<ProcessData&>(*P.processData);
    PDC pdc;
    if (!(flags.value & 1))
    {
        if (P.processData->IsKindOf(Strova::Object::kObjectType) && P.processData != &Strova::Detail::gNullObject)
        {
            pdc.enabled = prev.pdc.enabled;
            pdc.maxLatency = prev.pdc.maxLatency;
            // The units themselves are shared, not copied, so their rings keep the sound already
            // in them.
            for (auto& unit : prev.pdc.units)
                pdc.units.Push(unit);
            for (auto* input : prev.pdc.inputs)
                pdc.inputs.Push(input);
        }
    }
    else
    {
        u64 fingerprint = 0;
        bool differs = false;
        bool anyStereo = false;
        for (u64 i = 0; i < P.numInputs; ++i)
        {
            Zove::Core::Stream& s = *P.inputs[i];
            if (IsStereo(s))
            {
                const u32 latency = static_cast<Zove::StereoStream&>(s).latency;
                // The first stereo input only sets the maximum. Each later one is compared with
                // the maximum so far, so 0 then 64 and 64 then 0 both count as different, while 64
                // and 64 do not.
                if (anyStereo && latency != pdc.maxLatency) differs = true;
                if (latency > pdc.maxLatency) pdc.maxLatency = latency;
                anyStereo = true;
            }
            else
                fingerprint = fingerprint * 33u + s.GetUID();
        }
        if (differs)
        {
            pdc.enabled = true;
            const u32 frames = GetNetwork().GetVariable(Zove::kBufferSize, DSP::Integral32(0u)).AsUnsigned();
            u32 cursor = 0;
            for (u64 i = 0; i < P.numInputs; ++i)
            {
                Zove::Core::Stream& s = *P.inputs[i];
                // Inputs that are not stereo or already have the largest latency pass through
                // unchanged, but still take their place so that the input numbers stay the same.
                if (!IsStereo(s) || static_cast<Zove::StereoStream&>(s).latency >= pdc.maxLatency)
                {
                    pdc.inputs.Push(&s);
                    continue;
                }
                // With latencies of 0 and 64 the first input is delayed by 64 frames and the
                // second by none.
                const u32 wanted = pdc.maxLatency - static_cast<Zove::StereoStream&>(s).latency;
                const u32 ring = RingSizeFor(frames, wanted);
                // Past the largest ring the delay is held at its end rather than wrapping.
                const u32 d = wanted < ring ? wanted : ring - 1;
                DelayUnit* unit = nullptr;
                // A unit from the last connection is taken over if its delay, ring size and block
                // size still fit, which avoids a silent gap. The cursor moves only on a match, so
                // a unit that does not fit one input is tried again for the next.
                if (P.processData != &Strova::Detail::gNullObject && cursor < prev.pdc.units.GetSize())
                {
                    DelayUnit* candidate = prev.pdc.units[cursor].Get();
                    if (candidate->delay == d && candidate->frames >= frames && candidate->ringSize == ring)
                    {
                        unit = candidate;
                        ++cursor;
                    }
                }
                if (!unit)
                {
                    unit = new (Heap()) DelayUnit();
                    unit->Build(frames, ring, d);
                }
                // Set for reused units too, which may now follow a different stream.
                unit->source = &s;
                pdc.units.Push(Strova::Reference<DelayUnit, false>(unit));
                pdc.inputs.Push(unit);
            }
        }
        // Stays 0 if the property is not answered. The outputs lag by the module's own delay on
        // top of its latest input: 32 and 64 give 96.
        u32 own = 0;
        OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<u32>::value, kProcessingDelay), &own);
        const u32 total = own + pdc.maxLatency;
        // Own delay in the lower half and the total in the upper, so a change in either is noticed
        // by one comparison.
        const u64 pair = u64(own) | (u64(total) << 32);
        if (pair != m_delay)
        {
            m_delay = pair;
            for (u64 i = 0; i < P.numOutputs; ++i)
            {
                Zove::Core::Stream& s = *P.outputs[i];
                if (IsStereo(s) && static_cast<Zove::StereoStream&>(s).latency != total)
                {
                    static_cast<Zove::StereoStream&>(s).latency = total;
                    s.Reconnect(GetOwnAccess());
                }
            }
            Zove::Module::Notify(*this, 0);
        }
        if (fingerprint != m_eventFingerprint)
        {
            // Event outputs are reconnected only when the other inputs changed in identity or
            // order.
            m_eventFingerprint = fingerprint;
            for (u64 i = 0; i < P.numOutputs; ++i)
                if (IsEvents(*P.outputs[i])) P.outputs[i]->Reconnect(GetOwnAccess());
        }
    }

    bool any = false;
    auto refresh = [&any](ComponentRef& ref)
    {
        ref.interface->OnRefresh(ref.process, ref.processor);
        // Starts both callbacks equal; OnProcess may later move current on, while process stays as
        // given here.
        ref.current = ref.process;
        any |= ref.process != nullptr;
    };
    for (ComponentRef& ref : m_static)
        refresh(ref);
    for (auto& item : m_dynamic)
        refresh(item.value);

    auto* data = new (Heap()) ProcessData();
    // Compensation alone is reason enough to process, because the delay rings must keep running
    // even with no callback.
    if (any || pdc.enabled)
    {
        data->pdc = std::move(pdc);
        auto add = [data](const ComponentRef& ref)
        {
            // Components without a callback are left out, so the size of the list tells whether
            // the variant for several is needed.
            if (ref.process) data->callbacks.Insert(ref.interface->GetPriority(), ref);
        };
        for (const ComponentRef& ref : m_static)
            add(ref);
        for (const auto& item : m_dynamic)
            add(item.value);
        P.processData = data;
        // Bit 0 is set, so processing starts with a first-block variant. Compensation with three
        // callbacks gives 7.
        P.processFunction = kFunctions[1 | (data->pdc.enabled ? 2 : 0) | (data->callbacks.GetSize() > 1 ? 4 : 0)];
    }
    else
    {
        P.processData = data;
        // With no callback and no compensation there is nothing to run for a block.
        P.processFunction = nullptr;
    }
}

// ---- components ----

void UnknownComponent::OnDecode(u16 v, Strova::Data::Decoder& body, bool)
{
    // Keeps the version and the unread bytes, which OnEncode writes back as they came.
    version = v;
    const u32 n = body.GetRemaining();
    bytes = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(body.Take(n), n));
}

u16 UnknownComponent::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(bytes.GetData(), bytes.GetSize());
    return version;
}

StandardComponent::StandardComponent(Zove::Core::Access& access) : EngineComponent(access, kKey, kPersistent)
{
    m_class = &kObjectType;
}

void Module::SetLabel(const WText& label) { m_standard->SetLabel(label); }

void StandardComponent::SetLabel(const WText& label)
{
    // Setting the same label again leaves no undo step.
    if (label.GetView() == m_label.GetView()) return;
    WText description(Strova::MakeView(L"Rename '"));
    // Uses the label as shown, so the undo text names the default label when none was set.
    description.Push(Engine::GetLabel(GetModule(), L"").GetView());
    description.Push(Strova::MakeView(L"' to '"));
    description.Push(label.GetView());
    description.Push(Strova::MakeView(L"'"));
    // Made while m_label still has the old text, which is what the undo side has to hold.
    Zove::Component::Record record(*this, description.GetView(), KindArguments<kSetLabel.value>());
    m_label = label;
}

namespace
{
// As wide text: a character beyond U+FFFF goes out as a surrogate pair.
void WriteLabel(Strova::Data::Encoder& out, const WText& label) { Strova::Data::Encode(out, label.GetView()); }

WText ReadLabel(Strova::Data::Decoder& body, u32 count);

// One "EnableComponent" capture: key, then the chunk as the component writes it.
struct Captured
{
    u64 key;
    // Points into the undo record's own bytes, so it must not be used after the record is gone.
    Strova::ArrayViewOfType<const u8> chunk;
};

// Reads a count and then, for each component, an 8-byte key, a 4-byte size and the chunk, as
// Capture wrote them. It stops when the data runs out; OnUndo checks the decoder before it uses
// the result.
Strova::Array<Captured> ReadCapture(Strova::Data::Decoder& in)
{
    Strova::Array<Captured> entries;
    const u32 n = in.Read<u32>();
    for (u32 i = 0; i < n && !in.HasFailed(); ++i)
    {
        const u64 key = in.Read<u64>();
        const u32 size = in.Read<u32>();
        const u8* bytes = in.Take(size);
        if (!bytes) break;
        entries.Push(Captured{key, {bytes, size}});
    }
    return entries;
}

bool Holds(const Strova::Array<Captured>& entries, u64 key)
{
    for (const Captured& entry : entries)
        if (entry.key == key) return true;
    return false;
}
} // namespace

// Writes the state that an edit of the given kind can change: the dynamic components with their
// chunks, or the label. It runs before and after the edit, so a record has both states in the
// order OnUndo reads them.
void StandardComponent::Capture(Strova::Data::Decoder& arguments, Strova::Data::Encoder& out) const
{
    const u32 kind = arguments.Read<u32>();
    if (kind == kEnableComponent.value)
    {
        const Module::Dynamics& table = Owner().GetDynamicComponents();
        out.Append(table.GetSize());
        for (const auto& item : table)
        {
            out.Append(item.key);
            // Encoded into a buffer of its own first, because the size has to be written before
            // the bytes.
            Strova::Array<u8> chunk;
            Strova::Data::Encoder encoder(chunk);
            item.value.component->Encode(encoder);
            out.Append(chunk.GetSize());
            out.Append(chunk.GetData(), chunk.GetSize());
        }
    }
    else if (kind == kSetLabel.value)
        WriteLabel(out, m_label);
}

void StandardComponent::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    Capture(arguments, undo);
}

void StandardComponent::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    Capture(arguments, redo);
}

// Brings back the state before the edit, or the one after it when redo is set. Both are read in
// either case, since the second can be reached only by reading past the first.
void StandardComponent::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const u32 kind = record.Read<u32>();
    if (kind == kEnableComponent.value)
    {
        const Strova::Array<Captured> before = ReadCapture(record);
        const Strova::Array<Captured> after = ReadCapture(record);
        // A record that cannot be read in full changes nothing.
        if (record.HasFailed()) return;
        const Strova::Array<Captured>& target = redo ? after : before;
        Module& owner = Owner();
        // The keys are gathered first, because disabling a component removes it from the table
        // being walked.
        Strova::Array<u64> off;
        for (const auto& item : owner.GetDynamicComponents())
            if (!Holds(target, item.key)) off.Push(item.key);
        for (u64 key : off)
            owner.DisableComponent2(Strova::Key(static_cast<u32>(key >> 32)), Strova::Key(static_cast<u32>(key)));
        for (const Captured& entry : target)
        {
            // A component that is already on keeps its present state; the stored chunk is for
            // those that have to be made again.
            if (owner.GetDynamicComponents().Search(entry.key) >= 0) continue;
            Zove::Component* made =
                owner.EnableComponent2(Strova::Key(static_cast<u32>(entry.key >> 32)), Strova::Key(static_cast<u32>(entry.key)));
            Strova::Data::Decoder chunk(entry.chunk.data, entry.chunk.size);
            if (made && entry.chunk.size) made->Decode(chunk, true);
        }
    }
    else if (kind == kSetLabel.value)
    {
        // Read in separate statements to fix the order, the old label and then the new one.
        WText before = ReadLabel(record, record.Read<u16>());
        WText after = ReadLabel(record, record.Read<u16>());
        if (!record.HasFailed()) m_label = redo ? std::move(after) : std::move(before);
    }
}

// Clears the label and removes the dynamic components, last one first, without an undo record.
void StandardComponent::OnReset()
{
    m_label.Clear();
    Module& owner = Owner();
    while (!owner.DynamicTable().Empty())
    {
        const u32 last = owner.DynamicTable().GetSize() - 1;
        owner.DynamicTable().GetValue(last).component->Detach(owner.GetOwnAccess());
        owner.DynamicTable().Remove(last);
    }
}

// Writes version 2: a short head, the label, a 16-bit count and the 8-byte keys of the dynamic
// components. Their settings are not included; they follow as chunks of their own.
u16 StandardComponent::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u8(0));
    // OnDecode takes this byte as the number of bytes to skip, here none.
    encoder.Append(u8(0));
    encoder.Append(u32(0));
    WriteLabel(encoder, m_label);
    const Module::Dynamics& table = Owner().GetDynamicComponents();
    encoder.Append(static_cast<u16>(table.GetSize()));
    for (const auto& item : table)
        encoder.Append(item.key);
    return 2;
}

namespace
{
WText ReadLabel(Strova::Data::Decoder& body, u32 count) { return Strova::Data::Detail::TakeText16(body, count); }

unsigned int EditScope()
{
    // The value of the innermost scope, or 0 when no scope is open.
    const unsigned int* inner = Strova::Detail::ScopeOf<unsigned int>::GetCurrent();
    return inner ? *inner : 0;
}
} // namespace

// Reads the label and rebuilds the dynamic table so that it matches the chunks that follow.
// Components that are listed again keep their objects, new ones are created, and those no longer
// listed are detached.
void StandardComponent::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    body.Read<u8>();
    body.Skip(body.Read<u8>());
    body.Read<u32>();
    Module& owner = Owner();
    Module::Dynamics previous;
    // Empties the owner's table but keeps the old entries at hand for reuse.
    previous.Swap(owner.DynamicTable());
    if (version == 0)
    {
        // Version 0 has a 32-bit label length and names no dynamic components, so all the present
        // ones are dropped.
        m_label = ReadLabel(body, body.Read<u32>());
        body.Read<u16>();
    }
    else if (version == 1 || version == 2)
    {
        WText label = ReadLabel(body, body.Read<u16>());
        // The label must be read even if it is not used, to reach the count behind it. Within a
        // scope above 2 the module keeps the label it has.
        if (EditScope() <= 2) m_label = std::move(label);
        const u16 m = body.Read<u16>();
        // If the data cannot hold that many keys, none is read and the table stays empty.
        if (body.CanHold(m, version == 1 ? 4 : 8))
            for (u32 i = 0; i < m; ++i)
            {
                // Version 1 stored 4-byte keys. They become the upper half, with the fixed value
                // 5381 below: 7 gives 0x0000000700001505.
                const u64 key = version == 1 ? (u64(body.Read<u32>()) << 32) | 5381u : body.Read<u64>();
                // A key listed twice is used once.
                if (owner.DynamicTable().Search(key) >= 0) continue;
                const s32 at = previous.Search(key);
                if (at >= 0)
                {
                    owner.DynamicTable().Insert(key, std::move(previous.GetValue(static_cast<u32>(at))));
                    previous.Remove(static_cast<u32>(at));
                    continue;
                }
                Zove::Component* made =
                    owner.OnCreateComponent(Strova::Key(static_cast<u32>(key >> 32)), Strova::Key(static_cast<u32>(key)));
                // Listed under the key it was stored with, so a placeholder writes that key back.
                owner.DynamicTable().Insert(key, Module::MakeComponentRef(*made));
            }
    }
    // What remains here was not named in the chunk.
    for (auto& item : previous)
        item.value.component->Detach(owner.GetOwnAccess());
    // Must come last: the list then follows the new table, and OnDecodeChunk can walk on to the
    // components whose chunks come next.
    owner.RelinkDynamics();
}

// ---- free functions ----

WText GetLabel(Zove::Module& module, Strova::ArrayViewOfType<const wchar_t> fallback)
{
    if (module.IsKindOf(Module::kObjectType))
    {
        auto& engine = static_cast<Module&>(module);
        if (!engine.GetStandard().GetLabel().Empty()) return engine.GetStandard().GetLabel();
        WText label;
        engine.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<WText>::value, Strova::Key("DefaultLabel")), &label);
        if (!label.Empty()) return label;
    }
    return WText(fallback);
}

Module* GetChildByID(Zove::Module& module, u32 uid)
{
    // Looks at direct children only and passes over those that are not engine modules, even if
    // their number matches.
    for (Zove::Core::Module* child = module.GetFirst(); child; child = child->GetNext())
        if (child->IsKindOf(Module::kObjectType) && static_cast<Module*>(child)->GetUID() == uid)
            return static_cast<Module*>(child);
    return nullptr;
}

Strova::ArrayViewOfType<const wchar_t> GetInitPreset(const Module& module) { return module.GetClass().GetInitPreset(); }

void Reset(Module& module)
{
    // A class with an initial preset is reset by opening that preset, which also clears the label;
    // otherwise the base class does the reset.
    const Strova::ArrayViewOfType<const wchar_t> path = module.GetClass().GetInitPreset();
    if (!path.Empty())
        module.Open(path);
    else
        module.Zove::Module::Reset();
}
} // namespace Tessaline::Engine
