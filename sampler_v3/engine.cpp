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
Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }

using PageNames = Strova::Sequence<Strova::Key, WView>;
using LegacyKeys = Strova::Sequence<u64, Strova::Key>;
} // namespace

const Strova::ObjectClass Engine::kObjectType(&Tessaline::Engine::Module::kObjectType,
                                              &Strova::RunTimeTypeIndex<Engine>::value, "SamplerV3::Engine",
                                              Strova::Key("SamplerV3::Engine"));

Class::Class(u32 product, WView name, Strova::Key classKey, u32 classVersion, WView extension,
             void (*configure)(Config&), Strova::Key kind)
    : Tessaline::Engine::Class(product, name, classKey, classVersion, kChunkVersion, extension, kind), config{},
      global(nullptr)
{
    if (configure) configure(config);
}

Engine::Engine(Zove::Core::Network& network, const Class& record) : Tessaline::Engine::Module(network, record)
{
    m_class = &kObjectType;
    component = new (Heap()) ComponentImpl(GetOwnAccess(), record);
    RegisterStaticComponent_(*component);
}

Strova::Reference<Strova::Object> Engine::OnCreateGroupData(Group&)
{
    return Strova::Reference<Strova::Object>(&Strova::Detail::gNullObject);
}

void Engine::OnSetCustomParameters(Group&, const DSP::Integral32*) {}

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
            for (const auto& [page, name] : pages)
                names.Insert(page, Strova::MakeView(name));
            return;
        }
        if (type == Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value &&
            key == Tessaline::Lirrow::kModuleType)
        {
            const bool kit = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*this) != nullptr;
            *static_cast<Strova::ArrayViewOfType<const char>*>(value) =
                kit ? Tessaline::Lirrow::kTypeKit : Tessaline::Lirrow::kTypeInstrument;
            return;
        }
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

void Engine::RebuildLabels(Strova::Address address) const
{
    auto& self = const_cast<Engine&>(*this);
    Strova::Object* found = nullptr;
    Tessaline::Engine::Module::OnQueryObject(address, found);
    Strova::Reference<Strova::Data::Dynamic, false> table(
        found && found->IsKindOf(Strova::Data::Dynamic::kObjectType) ? static_cast<Strova::Data::Dynamic*>(found)
                                                                     : new (Heap()) Strova::Data::Dynamic());
    const Config& config = GetSamplerClass().config;
    for (const Group& group : component->groups)
    {
        Strova::Object* stored = nullptr;
        group.settings->GetSet().OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), kGroupLabel),
                                               stored);
        WText text;
        if (stored)
            Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(
                static_cast<const Strova::File::ByteArray*>(stored)->GetValue().GetView(), text);
        if (text.Empty())
        {
            text = WText(config.groupLabel);
            text.Push(L' ');
            text.Push(Strova::ToWString(u32(group.id) + 1).GetView());
        }
        Strova::Reference<Strova::Object> entry(new (Heap()) Strova::VM::String(text.GetView()));
        table->OnStoreObject(Strova::Address(Strova::RunTimeTypeIndex<Strova::VM::String>::value,
                                             Strova::Key((u32(group.id) << 16) | 1)),
                             std::move(entry));
    }
    Strova::Reference<Strova::Object> hold(table.Get());
    self.OnStoreObject(address, std::move(hold));
}

void Engine::OnQueryObject(Strova::Address address, Strova::Object*& object) const
{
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
    for (const auto& item : map)
        component->RelocateResource(GetOwnAccess(), item.key, item.value);
}
bool Engine::OnImportLegacy(u32, Strova::ArrayViewOfType<const LegacyChunk>, bool, Strova::Array<wchar_t>&)
{
    return false;
}

namespace
{
void Say(Strova::Array<wchar_t>& messages, const wchar_t* text)
{
    if (!messages.Empty()) messages.Push(L'\n');
    messages.Push(Strova::MakeView(text));
}
} // namespace

bool Engine::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    const bool older = version == 0x3000000 || version == 0x2004000 || version == 0x2000000;
    if (version == Class::kChunkVersion || older)
    {
        // What the engine holds now, put back if the chunk turns out damaged.
        Strova::Array<u8> saved;
        Strova::Data::Encoder keep(saved);
        OnEncodeChunk(keep);
        const u32 said = error.GetSize();
        bool read = false;
        if (version == 0x3000000)
            read = Decoder::DecodeLegacyChunk<0x3000000>(*this, decoder, session, error);
        else if (version == 0x2004000)
            read = Decoder::DecodeLegacyChunk<0x2004000>(*this, decoder, session, error);
        else if (version == 0x2000000)
            read = Decoder::DecodeLegacyChunk<0x2000000>(*this, decoder, session, error);
        else
            read = Tessaline::Engine::Module::OnDecodeChunk(version, decoder, session, error);
        if (read && !decoder.HasFailed()) return true;
        // What a damaged chunk's reader said it mended did not happen.
        error.SetSize(said);
        Strova::Data::Decoder back(saved.GetView());
        Tessaline::Engine::Module::OnDecodeChunk(Class::kChunkVersion, back, true, error);
        Say(error, L"The instrument data is damaged or incomplete; nothing was loaded.");
        return false;
    }
    Strova::Array<LegacyChunk> chunks;
    while (!decoder.IsAtEnd())
    {
        const u32 size = decoder.Read<u32>();
        const u64 key = decoder.Read<u64>();
        const u8* body = decoder.Take(size);
        if (!body || decoder.HasFailed())
        {
            Say(error, L"The instrument data is damaged or incomplete; nothing was loaded.");
            return false;
        }
        chunks.Push(LegacyChunk{key, Strova::Data::Decoder(body, size)});
    }
    // The hook's messages reach the caller.
    return OnImportLegacy(version, chunks.GetView(), session, error);
}
} // namespace SamplerV3
