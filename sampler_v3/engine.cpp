/*
 * Ties the engine's module interface to the single component that does the sampler's work. The
 * constructor creates and registers that component, and variables, resource collection and path
 * changes are then forwarded to it. Property and object queries are answered from fixed names, the
 * component's global tables or a label table rebuilt for the query; other requests go on to the
 * base class. Decoding picks a reader by chunk version, and a chunk of an unlisted version is cut
 * into parts and handed to an overridable import hook.
 */
#include "sampler_v3/engine.h"

#include "engine/groups/module_type.h"
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "sampler_v3/legacy.h"
#include "sampler_v3/registrations.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/vm/string.h"


namespace SamplerV3
{
namespace
{
using Strova::Detail::Heap;
using PageNames = Strova::Sequence<Strova::Key, WView>;
using LegacyKeys = Strova::Sequence<u64, Strova::Key>;
} // namespace

const Strova::ObjectClass Engine::kObjectType(&Tessaline::Engine::Module::kObjectType,
                                              &Strova::RunTimeTypeIndex<Engine>::value, "SamplerV3::Engine",
                                              Strova::Key("SamplerV3::Engine"));

// The base receives the constant chunk version, so sampler classes share one layout number while
// each keeps its own class version.
Class::Class(u32 product, WView name, Strova::Key classKey, u32 classVersion, WView extension,
             void (*configure)(Config&), Strova::Key kind)
    : Tessaline::Engine::Class(product, name, classKey, classVersion, kChunkVersion, extension, kind), config{},
      global(nullptr)
{
    // Without a configure function the value-initialised config stays: zero counts, an empty label
    // and null function pointers.
    if (configure) configure(config);
}

Engine::Engine(Zove::Core::Network& network, const Class& record) : Tessaline::Engine::Module(network, record)
{
    m_class = &kObjectType;
    component = new (Heap()) ComponentImpl(GetOwnAccess(), record);
    RegisterStaticComponent_(*component);
}

// The default for engines that keep nothing per group hands out the shared null object instead of
// an empty reference.
Strova::Reference<Strova::Object> Engine::OnCreateGroupData(Group&)
{
    return Strova::Reference<Strova::Object>(&Strova::Detail::gNullObject);
}

void Engine::OnSetCustomParameters(Group&, const DSP::Integral32*) {}

// The type index in the address tells what the untyped pointer refers to, so each branch compares
// it before casting. A null pointer, or a type and key pair not listed here, goes to the base
// class.
void Engine::OnGetProperty2(Strova::Address address, void* value)
{
    if (value)
    {
        const u32 type = address.GetTypeIndex();
        const Strova::Key key = address.GetKey();
        if (type == Strova::RunTimeTypeIndex<PageNames>::value && key == Strova::Key())
        {
            auto& names = *static_cast<PageNames*>(value);
            const std::pair<Strova::Key, const wchar_t*> pages[11] = {
                {"Pitch", L"Main"},         {kEngineXParamIDs[0], L"Sample"}, {"FX1A", L"FX"},
                {"AEnvAtk", L"Amp Envelope"}, {"X", L"XY Pad"},             {"MEnv1Atk", L"Mod Env 1"},
                {"MEnv2Atk", L"Mod Env 2"}, {"MEnv3Atk", L"Mod Env 3"},      {"Lfo1Shp", L"LFO 1"},
                {"Lfo2Shp", L"LFO 2"},      {"Lfo3Shp", L"LFO 3"}};
            // Entries are added to the caller's sequence without clearing it. The views point at
            // string literals, so they stay valid after the local array is gone.
            for (const auto& [page, name] : pages)
                names.Insert(page, Strova::MakeView(name));
            return;
        }
        if (type == Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value &&
            key == Tessaline::Lirrow::kModuleType)
        {
            // A derived engine counts as a kit when a drum map interface can be found on it; no
            // separate flag has to be kept in step.
            const bool kit = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*this) != nullptr;
            *static_cast<Strova::ArrayViewOfType<const char>*>(value) =
                kit ? Tessaline::Lirrow::kTypeKit : Tessaline::Lirrow::kTypeInstrument;
            return;
        }
        // This request and the next share one value type and differ only in the key. Both assign a
        // whole table over the caller's.
        if (type == Strova::RunTimeTypeIndex<LegacyKeys>::value && key == kLegacyTables)
        {
            *static_cast<LegacyKeys*>(value) = component->global->legacyTableKeys;
            return;
        }
        if (type == Strova::RunTimeTypeIndex<LegacyKeys>::value && key == Strova::Key("Params"))
        {
            *static_cast<LegacyKeys*>(value) = component->global->legacyParamKeys;
            return;
        }
    }
    Tessaline::Engine::Module::OnGetProperty2(address, value);
}

// Updates the stored table in place when there is one of the right type, otherwise starts a new
// one, then stores it under the same address. The cast drops const because a query has to change
// the engine here.
void Engine::RebuildLabels(Strova::Address address) const
{
    auto& self = const_cast<Engine&>(*this);
    Strova::Object* found = nullptr;
    // The base version is named explicitly: the engine's own override calls this method for the
    // label address, so a virtual call would recurse without end.
    Tessaline::Engine::Module::OnQueryObject(address, found);
    Strova::Reference<Strova::Data::Dynamic, false> table(
        found && found->IsKindOf(Strova::Data::Dynamic::kObjectType) ? static_cast<Strova::Data::Dynamic*>(found)
                                                                     : new (Heap()) Strova::Data::Dynamic());
    const Config& config = GetSamplerClass().config;
    for (const Group& group : component->groups)
        Shared::StoreSetName(*table, group.id, group.settings->GetSet(), config.groupLabel);
    Strova::Reference<Strova::Object> hold(table.Get());
    self.OnStoreObject(address, std::move(hold));
}

void Engine::OnQueryObject(Strova::Address address, Strova::Object*& object) const
{
    // Labels are refreshed on each such query, before the lookup, so the table found below carries
    // the groups' current set names.
    if (address == Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, kGroupLabels))
        RebuildLabels(address);
    Strova::Data::Dynamic::OnQueryObject(address, object);
}

void Engine::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Tessaline::Engine::Module::OnSetVariable(key, value);
    component->SetVariable(GetOwnAccess(), key, value);
}

void Engine::OnCollectResources(Resources& resources) const
{
    component->CollectResources(const_cast<Engine&>(*this).GetOwnAccess(), resources);
}

void Engine::OnRelocateResources(const Relocation& map)
{
    // The key of each pair is the old path and the value is the new one.
    for (const auto& item : map)
        component->RelocateResource(GetOwnAccess(), item.key, item.value);
}
bool Engine::OnImportLegacy(u32, Strova::ArrayViewOfType<const LegacyChunk>, bool, Strova::Array<wchar_t>&)
{
    return false;
}

bool Engine::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    // The current version passes the three tests in the lambda and reaches the base decoder. The
    // reader's version is a template argument, so each older one needs its own run-time test:
    // 0x2004000 takes the second, while 0x3003000 matches nothing and goes to the splitter below.
    if (version == Class::kChunkVersion || version == 0x3000000 || version == 0x2004000 || version == 0x2000000)
        return Shared::DecodeKeeping(*this, Class::kChunkVersion, decoder, error, [&]
        {
            if (version == 0x3000000) return Decoder::DecodeLegacyChunk<0x3000000>(*this, decoder, session, error);
            if (version == 0x2004000) return Decoder::DecodeLegacyChunk<0x2004000>(*this, decoder, session, error);
            if (version == 0x2000000) return Decoder::DecodeLegacyChunk<0x2000000>(*this, decoder, session, error);
            return Tessaline::Engine::Module::OnDecodeChunk(version, decoder, session, error);
        });
    Strova::Array<LegacyChunk> chunks;
    // If the split fails, the import hook is not called and the caller gets the damage message.
    if (!Shared::SplitLegacyChunks(decoder, chunks))
    {
        Shared::SayDamaged(error);
        return false;
    }
    // The hook's messages reach the caller.
    return OnImportLegacy(version, chunks.GetView(), session, error);
}
} // namespace SamplerV3
