#pragma once
#include "engine/module.h"
#include "sampler_v3/component.h"

namespace SamplerV3
{
// The module base of every instrument engine built on the sample-playback core: one
// component holds the groups, zones, voices and outputs. Main thread.
class Engine : public Tessaline::Engine::Module
{
public:
    static const Strova::ObjectClass kObjectType;
    // The group-label table's address key, and the legacy table map's.
    static constexpr Strova::Key kGroupLabels{Strova::u32(0x320F9486)};
    static constexpr Strova::Key kLegacyTables{Strova::u32(0x565E36C5)};

    Engine(Zove::Core::Network& network, const Class& record);

    const Class& GetSamplerClass() const { return static_cast<const Class&>(GetClass()); }
    ComponentImpl& GetComponent() const { return *component; }

    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnQueryObject(Strova::Address address, Strova::Object*& object) const override;
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnCollectResources(Resources& resources) const override;
    void OnRelocateResources(const Relocation& map) override;
    // The current layout, or the importer for any other version. A chunk that is cut short or
    // inconsistent fails with a message and the engine keeps the state it had.
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;

    // One part of a chunk of a version this base does not read: its key and its body.
    struct LegacyChunk
    {
        Strova::u64 key;
        Strova::Data::Decoder body;
    };
    // Chunks of other versions, cut into their parts; the base reads none.
    virtual bool OnImportLegacy(Strova::u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool session,
                                Strova::Array<wchar_t>& messages);

    // Hooks of the derived engine: an object each group keeps, and engine-specific values
    // importers hand over.
    virtual Strova::Reference<Strova::Object> OnCreateGroupData(Group& group);
    virtual void OnSetCustomParameters(Group& group, const DSP::Integral32* values);

    ComponentImpl* component;

    // The readers of the older chunk versions (0x3000000, 0x2004000 and 0x2000000).
    struct Decoder;

private:
    // Rebuilds the label table stored in the engine under the queried address.
    void RebuildLabels(Strova::Address address) const;
};
} // namespace SamplerV3
