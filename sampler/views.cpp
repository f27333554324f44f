/*
 * Answers queries for named objects and properties of the engine. A query is matched by the type
 * and key in its address; the property answers are written straight into the caller's value, while
 * the table of parameter set names is refreshed, stored in the engine and then returned by the
 * base module. Whatever is not matched here goes to the base module unchanged.
 */
#include "engine/groups/module_type.h"
#include "engine/interfaces.h"
#include "quib/interface_slot.h"
#include "sampler/engine.h"

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
using PageNames = Strova::Sequence<Strova::Key, WView>;
using LegacyKeys = Strova::Sequence<u64, Strova::Key>;
constexpr Strova::Key kParameterSetNames{"ParameterSetNames"}, kParameterSets{"ParameterSets"}, kParams{"Params"};
} // namespace

void Engine::OnQueryObject(Strova::Address address, Strova::Object*& object) const
{
    if (address == Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, kParameterSetNames))
    {
        // The table kept from an earlier question is reused: names of removed groups stay.
        Strova::Object* found = nullptr;
        // Asks into a separate pointer, so the caller's object stays untouched until the final
        // call below.
        Tessaline::Engine::Module::OnQueryObject(address, found);
        Strova::Reference<Strova::Data::Dynamic, false> table(
            found && found->IsKindOf(Strova::Data::Dynamic::kObjectType) ? static_cast<Strova::Data::Dynamic*>(found)
                                                                         : new (Heap()) Strova::Data::Dynamic());
        // Runs on each query, so a group that was added or given another set since the last one is
        // written into the table.
        for (const Group& group : component->groups)
            SamplerV3::Shared::StoreSetName(*table, group.id, group.properties->GetSet(),
                                            GetSamplerClass().config.groupNoun);
        Strova::Reference<Strova::Object> hold(table.Get());
        // Storing must come before the base query at the end, which looks the address up again and
        // can then find the refreshed table. The reference keeps the table alive while it is
        // handed over, and the cast is needed because a const query changes what the engine
        // stores.
        const_cast<Engine&>(*this).OnStoreObject(address, std::move(hold));
    }
    Tessaline::Engine::Module::OnQueryObject(address, object);
}

void Engine::OnGetProperty2(Strova::Address address, void* value)
{
    const u32 type = address.GetTypeIndex();
    const Strova::Key key = address.GetKey();
    if (value && type == Strova::RunTimeTypeIndex<PageNames>::value && key == Strova::Key())
    {
        // "Sample" and "Amp Envelope" share a key; the later insert stands first.
        const std::pair<Strova::Key, const wchar_t*> pages[11] = {
            {kMainParamIDs[0], L"Main"},      {kAmpEnvParamIDs[0], L"Sample"},    {"FX1A", L"FX"},
            {kAmpEnvParamIDs[0], L"Amp Envelope"}, {kXyParamIDs[0], L"XY Pad"}, {kModEnvParamIDs[0][0], L"Mod Env 1"},
            {kModEnvParamIDs[1][0], L"Mod Env 2"}, {kModEnvParamIDs[2][0], L"Mod Env 3"}, {kLfoParamIDs[0][0], L"LFO 1"},
            {kLfoParamIDs[1][0], L"LFO 2"},      {kLfoParamIDs[2][0], L"LFO 3"}};
        // The cast is sound only because the address type was compared above; the same holds for
        // the other two answers.
        auto& names = *static_cast<PageNames*>(value);
        for (const auto& [page, name] : pages)
            names.Insert(page, Strova::MakeView(name));
        return;
    }
    if (value && type == Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value &&
        key == Tessaline::Lirrow::kModuleType)
    {
        // The module type is decided at query time by whether a drum map interface can be found on
        // this engine.
        const bool kit = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*this) != nullptr;
        *static_cast<Strova::ArrayViewOfType<const char>*>(value) =
            kit ? Tessaline::Lirrow::kTypeKit : Tessaline::Lirrow::kTypeInstrument;
        return;
    }
    // Both lists have the same type, so the key alone tells them apart. Other keys of this type
    // fall through to the base module.
    if (value && type == Strova::RunTimeTypeIndex<LegacyKeys>::value && (key == kParameterSets || key == kParams))
    {
        *static_cast<LegacyKeys*>(value) = key == kParams ? component->global->legacyRenames : component->global->legacyNumbered;
        return;
    }
    Tessaline::Engine::Module::OnGetProperty2(address, value);
}
} // namespace Sampler
