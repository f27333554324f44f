// The slicer's older states (versions 0x601 and 0x4601), rebuilt from the sub-chunks the
// sampler core hands on, and the test for loops that came from REX files. Every record is read
// before anything changes: a state cut short answers false and the engine keeps what it had.
#include "engine/rex_loader.h"
#include "sampler/legacy.h"
#include "sampler/zone.h"
#include "zirv/engine_impl.h"
#include "zirv/legacy_state.h"

namespace Zirv
{
namespace
{
using Chunks = Strova::ArrayViewOfType<const Sampler::Engine::LegacyChunk>;

using Strova::Detail::Heap;
DSP::Sample& NullSample() { return *Strova::Detail::NullInstance<DSP::Sample>::instance; }

// The one-shot listener an older state leaves on the engine's property set: at its first
// notification the beat count comes back, from the stored slicing settings, where older
// versions kept it, or from the sample's tempo.
class Importer final : public Strova::Object
{
public:
    static constexpr Strova::Key kKey{"Importer"};

    static Strova::Address At() { return Strova::Address(Strova::RunTimeTypeIndex<Importer>::value, kKey); }

    static void Attach(EngineImpl& engine)
    {
        auto* importer = new (Heap()) Importer(engine);
        engine.Zove::Module::OnStoreObject(At(), Strova::Reference<Strova::Object>(importer));
    }

private:
    explicit Importer(EngineImpl& engine)
        : m_listener(engine.GetPropertySet().GetSet().GetSignal(), [&engine](u32 code) { OnCompleteImport(code, engine); })
    {
    }

    static void OnCompleteImport(u32, EngineImpl& engine)
    {
        // Released first: the beats stored below notify the set again.
        engine.Zove::Module::OnRemoveObject(At());
        const Strova::Data::Dynamic& set = engine.GetPropertySet().GetSet();
        Strova::Object* found = nullptr;
        set.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Property::kSliceData), found);
        double beats = GetNumBeats(engine.GetSampleRef());
        if (found && found->IsKindOf(Strova::File::ByteArray::kObjectType))
        {
            const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
            if (bytes.GetSize() >= 13)
            {
                float stored;
                std::memcpy(&stored, bytes.GetData() + 9, 4);
                beats = stored;
            }
        }
        engine.SetNumBeats(beats);
    }

    Strova::SignalListener<u32> m_listener;
};

// A fresh reader of a sub-chunk: the list stays as it was.
Strova::Data::Decoder Part(Chunks chunks, u32 index) { return chunks[index].body; }

void DecodeComponents(Group& group, Chunks chunks, u32 first)
{
    Strova::Data::Decoder parameters = Part(chunks, first);
    group.parameters->Decode(parameters, true);
    Strova::Data::Decoder voiceFx = Part(chunks, first + 1);
    group.voiceFx->Decode(voiceFx, true);
    Strova::Data::Decoder matrix = Part(chunks, first + 2);
    group.matrix->Decode(matrix, true);
}

void SetSwitches(Group& group, const LegacySwitches& switches)
{
    if (switches.ampEnv != LegacySwitches::kAbsent) group.EnableAmpEnv(switches.ampEnv == LegacySwitches::kOn);
    if (switches.ampSustain != LegacySwitches::kAbsent) group.EnableSustain(switches.ampSustain == LegacySwitches::kOn);
    if (switches.modSustain != LegacySwitches::kAbsent)
        group.EnableModEnvSustain(0, switches.modSustain == LegacySwitches::kOn);
}

bool Import601(EngineImpl& engine, Chunks chunks)
{
    LegacyState601 state;
    if (chunks.size < 2 || !ReadLegacyState(chunks[1].body, state) ||
        chunks.size < LegacyChunkCount(kLegacyVersion601, state.groups.GetSize()))
        return false;

    Strova::Data::Decoder properties = Part(chunks, 0);
    engine.ImportRasChunk(properties);
    engine.Clear();
    engine.SetRootKey(state.rootKey);
    Sampler::ComponentImpl& component = engine.GetComponent();
    // The record's zone replaces the sample zone the engine keeps meanwhile.
    while (Sampler::Zone* old = component.zones.GetFirst())
        old->Discard();
    Strova::Data::Decoder zone = state.zone;
    Sampler::Zone* loop = Sampler::LegacyDecodeZone(component, zone);
    engine.sampleZone = loop ? loop : new (Heap()) Sampler::Zone(component, NullSample());
    engine.tailDefault = 1;
    engine.SetNumOutput(state.outputs);
    component.SetPolyphony(state.polyphony);

    for (const LegacyGroup601& record : state.groups)
    {
        Group& group = Group::Create(engine);
        group.SetOutput(record.output);
        group.properties->SetIntegral<int>(Property::kPosition, record.position);
    }
    if (state.groups.Empty())
        Group::Create(engine);
    else
    {
        u32 g = 0;
        for (Group* group = component.groups.GetFirst(); group; group = group->GetNext(), ++g)
        {
            DecodeComponents(*group, chunks, 2 + 3 * g);
            SetSwitches(*group, ReadLegacySwitches(Part(chunks, 2 + 3 * g)));
        }
    }
    Importer::Attach(engine);
    return true;
}

bool Import4601(EngineImpl& engine, Chunks chunks)
{
    LegacyState4601 state;
    if (chunks.size < 3 || !ReadLegacyState(chunks[1].body, state) ||
        chunks.size < LegacyChunkCount(kLegacyVersion4601, state.groupOutputs.GetSize()))
        return false;

    engine.Clear();
    Strova::Data::Decoder properties = Part(chunks, 0);
    engine.ImportRasChunk(properties);
    Sampler::ComponentImpl& component = engine.GetComponent();
    engine.SetNumOutput(state.outputs);
    component.SetPolyphony(state.polyphony);
    for (const Strova::Data::Decoder& record : state.zones)
    {
        Strova::Data::Decoder zone = record;
        Sampler::LegacyDecodeZone(component, zone);
    }
    // The last zone is the loop, and the engine keeps one zone. A state without zones has no
    // last one: the loop is then the null sample. Chosen before the property lists, whose
    // notifications keep the first zone alone.
    auto choose = [&engine, &component]
    {
        while (component.zones.GetCount() >= 2)
            component.zones.GetFirst()->Discard();
        Sampler::Zone* last = component.zones.GetLast();
        engine.sampleZone = last ? last : new (Heap()) Sampler::Zone(component, NullSample());
    };
    choose();
    for (u8 output : state.groupOutputs)
        Group::Create(engine).SetOutput(output);

    // The slicer's own values (the root key among them) live in its property set.
    Strova::Data::Decoder engineProperties = Part(chunks, 2);
    SamplerV3::Shared::ReadPairs(engineProperties, engine.GetPropertySet().GetSet());
    engine.GetPropertySet().CountChange();
    engine.GetPropertySet().Notify();
    u32 g = 0;
    for (Group* group = component.groups.GetFirst(); group; group = group->GetNext(), ++g)
    {
        Strova::Data::Decoder groupProperties = Part(chunks, 3 + 4 * g);
        Sampler::ImportPropertySet(*group, groupProperties);
        DecodeComponents(*group, chunks, 4 + 4 * g);
    }
    choose();
    engine.tailDefault = 1;
    return true;
}
} // namespace

bool EngineImpl::OnImportLegacy(u32 version, Chunks chunks, bool, Strova::Array<wchar_t>&)
{
    PanicIfLooping();
    if (version == kLegacyVersion601) return Import601(*this, chunks);
    if (version == kLegacyVersion4601) return Import4601(*this, chunks);
    return false;
}

bool EngineImpl::IsREX(const DSP::Sample& sample)
{
    using List = Tessaline::Engine::SliceList;
    Strova::Object* found = nullptr;
    sample.OnQueryObject(List::AddressOf(Strova::Key("")), found);
    return found && static_cast<const List*>(found)->key == Tessaline::Engine::kREXSource.value;
}
} // namespace Zirv
