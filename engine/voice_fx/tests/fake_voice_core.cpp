/*
 * Stands up just enough of the real library to run a voice-effect chain without a sampler core.
 * The constructor fills the map, then builds network, module, parameter set, storage and chain on
 * top of one another. Tests set slots and values, call Build, and then drive the entries'
 * callbacks by walking the processor's linked list. The process calls need a built processor; they
 * first update every active entry and then pass one buffer through the chain in place.
 */
#include "engine/voice_fx/tests/fake_voice_core.h"

#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/module.h"
#include "zove/network.h"

namespace Testing
{
using Strova::u32;

namespace
{
using Strova::Detail::Heap;
// The core's module: it only owns the parameter set and the chain.
class CoreModule : public Zove::Module
{
public:
    explicit CoreModule(Zove::Core::Network& network) : Zove::Module(network, Strova::Key("FakeVoiceCore")) {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return Strova::Array<wchar_t>(L"fvc"); }
};
} // namespace

// Declared from the base upwards, so that the file system outlives the pool made from it. The set
// and the chain are plain pointers, good only while the module lives.
struct FakeVoiceCore::Rig
{
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<CoreModule, false> module;
    Zove::Param::Component* set = nullptr;
    Strova::Reference<Zove::Param::Allocation, false> storage;
    Zove::VoiceFX::Component* chain = nullptr;
};

FakeVoiceCore::FakeVoiceCore(void (*registrar)(Map&)) : m_rig(new Rig)
{
    Rig& rig = *m_rig;
    rig.files = Strova::File::FileSystem::Create(false);
    rig.pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("voicecore"), *rig.files);
    Zove::AquireLibrary(*rig.pool);
    registrar(map);
    rig.network = new (Heap()) Zove::Network(*rig.pool);
    rig.module = new (Heap()) CoreModule(*rig.network);
    Zove::Core::Access& access = rig.module->GetOwnAccess();
    rig.set = new (Heap()) Zove::Param::Component(access, "ParameterSet");
    // One value per parameter of every slot: 4 x 2 = 8 with the map as declared.
    rig.storage = new (Heap()) Zove::Param::Allocation(map.GetNumSlot() * map.GetParamsPerType());
    rig.chain = new (Heap()) Zove::VoiceFX::Component(access, map, *rig.set, "VoiceFX");
    // The chain takes its page from the storage first; the set is populated from that same storage
    // afterwards.
    rig.chain->CreatePage(*rig.storage, 0xFF);
    rig.set->Populate(access, *rig.storage);
}

// Releases the users before what they use. Left to the member order alone, the storage would go
// before the module, whose components work on it.
FakeVoiceCore::~FakeVoiceCore()
{
    m_processor = nullptr;
    m_rig->module = nullptr;
    m_rig->network = nullptr;
}

void FakeVoiceCore::SetSlot(u32 index, Strova::Key type, Strova::u16 options)
{
    Zove::VoiceFX::SetSlot(*m_rig->chain, index, Zove::VoiceFX::Slot{type, 1, options});
}

void FakeVoiceCore::SetParam(u32 slot, u32 param, float value)
{
    // Values lie slot after slot from the chain's page base: slot 3, parameter 1 is base + 3 x 2 +
    // 1 = base + 7.
    Zove::SetReal(*m_rig->set, m_rig->chain->GetPageBase() + slot * map.GetParamsPerType() + param, value);
}

float FakeVoiceCore::GetParam(u32 slot, u32 param) const
{
    return m_rig->storage->GetValue(m_rig->chain->GetPageBase() + slot * map.GetParamsPerType() + param).AsFloat();
}

const Zove::Param::Properties& FakeVoiceCore::GetProperties(u32 slot, u32 param) const
{
    return m_rig->storage->GetProperties(m_rig->chain->GetPageBase() + slot * map.GetParamsPerType() + param);
}

Zove::VoiceFX::Processor& FakeVoiceCore::Build(u32 blocks, float sampleRate)
{
    // The old processor goes before the new one is made, so entries and states fetched earlier are
    // dead after this call.
    m_processor = nullptr;
    m_processor = new (Heap()) Zove::VoiceFX::Processor(m_rig->module->GetOwnAccess(), *m_rig->chain, blocks, sampleRate);
    return *m_processor;
}

// Counts active entries, not slots, and does not check n, which must stay below activeEntryCount.
FakeVoiceCore::Entry& FakeVoiceCore::GetEntry(u32 block, u32 n) const
{
    Entry* entry = m_processor->GetChain(block);
    for (u32 i = 0; i < n; ++i)
        entry = entry->GetNext();
    return *entry;
}

void FakeVoiceCore::StartVoice(u32 block, u32 lane)
{
    Entry* entry = m_processor->GetChain(block);
    for (u32 i = 0; i < m_processor->activeEntryCount; ++i, entry = entry->GetNext())
        entry->callbacks.InitVoice(entry->GetState(), lane);
}

void FakeVoiceCore::UpdateAll(u32 block)
{
    const auto* values = reinterpret_cast<const float*>(m_rig->chain->GetPage().GetData());
    Entry* entry = m_processor->GetChain(block);
    for (u32 i = 0; i < m_processor->activeEntryCount; ++i, entry = entry->GetNext())
    {
        // The slot comes from the parameter index, as the position in the list falls behind once a
        // slot is disabled: index 5 is slot 2. The mask keeps it inside the four modulation rows.
        const u32 slot = entry->paramIndex / map.GetParamsPerType();
        entry->callbacks.Update(entry->GetState(), key, values + entry->paramIndex, modulation[slot & 3]);
    }
}

void FakeVoiceCore::ProcessMono(u32 block, V4* frames, u32 count)
{
    // All entries are updated before the first one processes. After that each entry reads what the
    // one before it left in the buffer.
    UpdateAll(block);
    Entry* entry = m_processor->GetChain(block);
    for (u32 i = 0; i < m_processor->activeEntryCount; ++i, entry = entry->GetNext())
        entry->callbacks.ProcessMono(entry->GetState(), frames, count);
}

void FakeVoiceCore::ProcessStereo(u32 block, StereoV4* frames, u32 count)
{
    UpdateAll(block);
    Entry* entry = m_processor->GetChain(block);
    for (u32 i = 0; i < m_processor->activeEntryCount; ++i, entry = entry->GetNext())
        entry->callbacks.ProcessStereo(entry->GetState(), frames, count);
}
} // namespace Testing
