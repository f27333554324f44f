#pragma once
#include "engine/module.h"
#include "sampler/component.h"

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

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    // Every zone's sample path, as a sample.
    void OnCollectResources(Resources& resources) const override;

    // The derived engine's note map for the current groups.
    virtual Map* OnCreateMap() = 0;
    virtual Strova::Reference<Strova::Object> OnCreateGroupData(Group& group);
    virtual void OnSetCustomParameters(Group& group, const DSP::Integral32* values);

    ComponentImpl* component;
};
} // namespace Sampler
