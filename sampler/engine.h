#pragma once
#include "engine/module.h"
#include "sampler/component.h"
#include "sampler_v3/shared.h"

namespace Sampler
{
// The module base of the older sample-playback generation: one component holds zones,
// groups, voices and outputs; the derived engine supplies the note map. Main thread, apart
// from ChokeVoicesRT.
class Engine : public Tessaline::Engine::Module
{
public:
    static const Strova::ObjectClass kObjectType;

    Engine(Zove::Core::Network& network, Class& record);
    ~Engine() override;

    Class& GetSamplerClass() const { return component->classRecord; }
    ComponentImpl& GetComponent() const { return *component; }

    void SetNumOutput(u32 n) { component->SetNumOutput(n); }
    void Panic() { component->Panic(); }
    void PlayNote(u8 note, float velocity) { component->PlayNote(note, velocity); }
    void ReleaseNote(u8 note) { component->ReleaseNote(note); }
    void PlayGroup(const Group& group, float value) { component->PlayGroup(group, value); }
    void ReleaseGroup(const Group& group) { component->ReleaseGroup(group); }
    void SetSessionFlags(u32 flags);
    u32 GetSessionFlags() const { return component->sessionFlags; }
    // The component's change counter, which every notification advances.
    u32 GetState() const { return component->GetChangeCount(); }
    void ChokeVoicesRT(Zove::Core::Access&) { component->ChokeVoicesRT(); }
    VoicePool& GetVoiceManager() const { return component->voices; }
    const Keyboard& GetKeyboard() const { return component->keyboard; }
    void Clear() { component->Clear(); }

    // The parameter sets' display names; everything else goes to the base.
    void OnQueryObject(Strova::Address address, Strova::Object*& object) const override;
    // Page names, the module type and the legacy remap tables; everything else (and every
    // question without a result object) goes to the base.
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    // The current version and the two older layouts; a chunk cut short fails with a message and
    // the engine keeps its state. Other versions go to OnImportLegacy as keyed parts.
    bool OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error) override;
    // Every zone's sample path, as a sample.
    void OnCollectResources(Resources& resources) const override;
    // Zones on a moved sample are re-made on the new path; an empty new path removes them.
    void OnRelocateResources(const Relocation& map) override;
    // Refuses, with a message in the network's log, a model its stored form cannot count.
    bool Save(WView path, bool monolith);
    bool CollectAndSave(WView path);

    // The derived engine's note map for the current groups.
    virtual Map* OnCreateMap() = 0;
    virtual Strova::Reference<Strova::Object> OnCreateGroupData(Group& group);
    virtual void OnSetCustomParameters(Group& group, const DSP::Integral32* values);
    using LegacyChunk = SamplerV3::Shared::LegacyChunk;
    // Chunks of versions the base does not read, cut into their parts; the base reads none.
    virtual bool OnImportLegacy(u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool session,
                                Strova::Array<wchar_t>& error);

    // The readers of the older layouts.
    struct Decoder;

    ComponentImpl* component;
};

// Re-makes the zone on the sample: its settings and properties, the file's trim and loop the
// zone kept while its sample was missing; the old zone is removed.
void ResolveMissing(Zone& zone, DSP::Sample& sample);
} // namespace Sampler
