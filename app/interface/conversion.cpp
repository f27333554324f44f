/*
 * Keeps a registry from a module's class to the classes it can become, each target with a
 * condition and a function that makes the new module. The converter is stored in the object store
 * of the network's root, so later requests find the same registry. The free Convert function opens
 * a step on the group's interface, has the converter make the new module, and puts it in the old
 * one's place. Mixers and crossfades pass on only their number of inputs, samplers only their
 * regions.
 */
#include "app/interface/conversion.h"

#include "app/built_engines.h"
#include "app/folders.h"
#include "app/interface/edit_private.h"
#include "app/interface/insertion.h"
#include "app/utilities.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/factory_table.h"
#include "engine/interfaces.h"
#include "engine/missing_module.h"
#include "engine/players/audio_deck.h"
#include "quib/interface_slot.h"
#include "strova/core/sequence.h"
#include "zove/network.h"
#include "zove/transaction.h"

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
using Made = Strova::Reference<Engine::Module, false>;
using Condition = bool (*)(const Engine::Module& module, const Engine::Class& target);
using Conversion = Made (*)(Zove::Network& network, const Engine::Module& module, const Engine::Class& target);
using Entry = Strova::Tuple<const Engine::Class*, Condition, Conversion>;

// The key under which a region keeps the bytes of its sample's path.
constexpr Strova::Key kSamplePath{"SamplePath"};


// The condition for pairs that apply whatever the module holds.
bool Always(const Engine::Module&, const Engine::Class&) { return true; }

// A module without the sampler interface yields the shared null sampler, so callers can use the
// result without a test.
Engine::iSampler& SamplerOf(const Engine::Module& module)
{
    Engine::iSampler* sampler = Quib::FindInterface<Engine::iSampler>(const_cast<Engine::Module&>(module));
    return sampler ? *sampler : Engine::GetNullSampler();
}

// The view points into the region's own bytes and is valid only while the region lives. A region
// without a path gives an empty view.
Strova::ArrayViewOfType<const Strova::u8> PathOf(const Strova::Data::Dynamic& region)
{
    const Strova::Array<Strova::u8>* bytes = QueryBytes(region, kSamplePath);
    return bytes ? bytes->GetView() : Strova::ArrayViewOfType<const Strova::u8>();
}

// Every region plays the first region's sample file.
bool OneSample(const Engine::Module& module, const Engine::Class&)
{
    // This list has to outlive the comparison, since the path views point into its regions.
    Engine::iSampler::Regions regions;
    SamplerOf(module).GetRegions(regions);
    // A sampler without regions has no sample to carry over, so the conversion does not apply.
    if (regions.Empty()) return false;
    const auto first = PathOf(*regions[0]);
    // Paths are compared byte by byte, so two spellings of one file count as different. A single
    // region passes without entering the loop, and regions that all lack a path match each other.
    for (u32 i = 1; i < regions.GetSize(); ++i)
    {
        const auto path = PathOf(*regions[i]);
        if (path.GetSize() != first.GetSize()) return false;
        for (u32 j = 0; j < path.GetSize(); ++j)
            if (path[j] != first[j]) return false;
    }
    return true;
}

// The mixer has its own creation function, while the crossfade is constructed directly on the
// standard allocator. A target other than the mixer gets a crossfade.
template <class Target> Engine::AudioMerger& CreateMerger(Zove::Network& network)
{
    if constexpr (std::is_same_v<Target, Engine::Mixer>)
        return Engine::Mixer::Create(network);
    else
        return *new (*Strova::Detail::kStandardAllocator) Engine::Xfade(network);
}

// As many inputs as the source had; nothing else travels.
template <class Target> Made ConvertAudioMerger(Zove::Network& network, const Engine::Module& module, const Engine::Class&)
{
    Made made(&CreateMerger<Target>(network));
    made->Reset();
    auto& merger = static_cast<Engine::AudioMerger&>(*made);
    // Channels are added until the input counts match or AddChannel refuses. If a new merger has 4
    // inputs and the source 6, it grows to 6 or stops at its limit; a source with fewer inputs
    // leaves the new merger as it is.
    while (merger.GetInputs().GetCount() < module.GetInputs().GetCount() && merger.AddChannel()) {}
    return made;
}

// Only the regions travel; the engine's own settings start at their defaults.
Made ConvertSampler(Zove::Network& network, const Engine::Module& module, const Engine::Class& target)
{
    Engine::Module* created = Engine::CreateModule(network, target.classID);
    // If the target's class cannot be created, a placeholder for it is returned instead, so the
    // result is not null.
    Made made(created ? created : Engine::Detail::CreateMissing(network, target.classID));
    made->Reset();
    Engine::iSampler::Regions regions;
    SamplerOf(module).GetRegions(regions);
    // The regions are set after the reset, so that they are not subject to it.
    SamplerOf(*made).SetRegions(regions);
    return made;
}

class ConverterImpl final : public Convertor
{
public:
    explicit ConverterImpl(Zove::Network& network) : m_network(network) {}

    // A class may have several targets, kept in the order of registration. Registering a pair
    // twice would list it twice among the candidates, while Convert would use the first entry.
    void Register(const Engine::Class& from, const Engine::Class& to, Condition condition, Conversion conversion)
    {
        m_registry.Retrieve(&from).Push(Entry(&to, condition, conversion));
    }

    bool CanConvert(const Engine::Module& module) const override { return Find(module) != nullptr; }

    Candidates GetConversionCandidates(const Engine::Module& module) const override
    {
        Candidates candidates;
        if (const Strova::Array<Entry>* entries = Find(module))
            for (const Entry& entry : *entries)
                candidates.Push(Strova::Tuple<const Engine::Class*, bool>(entry.Get<0>(), entry.Get<1>()(module, *entry.Get<0>())));
        return candidates;
    }

    // The entry's condition is evaluated in GetConversionCandidates and not here, so a caller who
    // cares whether the conversion applies has to ask there first.
    Made Convert(const Engine::Module& module, const Engine::Class& target) override
    {
        const Strova::Array<Entry>* entries = Find(module);
        if (!entries) return Made();
        for (const Entry& entry : *entries)
        {
            // Classes are told apart by the address of their class object, so the target must be
            // the registered object itself, not a copy of it.
            if (entry.Get<0>() != &target) continue;
            Strova::Array<wchar_t> label(L"Convert ");
            label.Push(Tessaline::GetLabel(const_cast<Engine::Module&>(module), Strova::ArrayViewOfType<const wchar_t>()).GetView());
            label.Push(Strova::ArrayViewOfType<const wchar_t>(L" to "));
            label.Push(target.name);
            // The transaction stays open while the return expression runs, so the new module is
            // made inside this step.
            Zove::Transaction step(m_network, label.GetView());
            return entry.Get<2>()(m_network, module, target);
        }
        return Made();
    }

private:
    // Looks up the module's exact class; null means that nothing was registered for it.
    const Strova::Array<Entry>* Find(const Engine::Module& module) const { return m_registry.SearchValue(&module.GetClass()); }

    Zove::Network& m_network;
    Strova::Sequence<const Engine::Class*, Strova::Array<Entry>> m_registry;
};

// Lookup and storage both use this address. Its type index belongs to ConverterImpl, which is what
// makes the cast of the object found there valid.
Strova::Address ConverterAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<ConverterImpl>(), Strova::Key("")); }

void RegisterSamplers(ConverterImpl& converter)
{
    Strova::Array<const Engine::Class*> classes;
#ifdef TESSALINE_FERRISK_ENGINE
    classes.Push(&Ferrisk::Engine::kClass);
#endif
#ifdef TESSALINE_ORISCA_ENGINE
    classes.Push(&OriscaX::Engine::kClass);
#endif
#ifdef TESSALINE_ZIRV_ENGINE
    classes.Push(&Zirv::Engine::kClass);
#endif
    if (CheckFeature(Strova::Key("AudioPlayer"))) classes.Push(&Engine::AudioDeck::kClass);
    // Registers each ordered pair of different classes: three classes give six conversions, and a
    // single one gives none.
    for (const Engine::Class* from : classes)
        for (const Engine::Class* to : classes)
            if (from != to) converter.Register(*from, *to, &OneSample, &ConvertSampler);
}
} // namespace

Convertor& Convertor::Aquire(Zove::Network& network)
{
    Zove::Module& top = network.GetRoot();
    Strova::Object* found = nullptr;
    top.OnQueryObject(ConverterAddress(), found);
    if (found) return static_cast<ConverterImpl&>(*found);
    auto* converter = new (*Strova::Detail::kStandardAllocator) ConverterImpl(network);
    converter->Register(Engine::Mixer::kClass, Engine::Xfade::kClass, &Always, &ConvertAudioMerger<Engine::Xfade>);
    converter->Register(Engine::Xfade::kClass, Engine::Mixer::kClass, &Always, &ConvertAudioMerger<Engine::Mixer>);
    RegisterSamplers(*converter);
    // The store receives the reference after the registry is filled, and holding it keeps the
    // converter alive for the reference returned below.
    top.OnStoreObject(ConverterAddress(), Strova::Reference<Strova::Object>(converter));
    return *converter;
}

void Convert(iGroup& interface, Engine::Module& module, const Engine::Class& target)
{
    Convertor& converter = Convertor::Aquire(interface.GetGroup().GetTopNetwork());
    Strova::Array<wchar_t> name(L"Convert ");
    name.Push(module.GetClass().name);
    name.Push(Strova::ArrayViewOfType<const wchar_t>(L" to "));
    name.Push(target.name);
    // This step encloses both the making of the new module and the replacement; the converter's
    // own transaction opens inside it.
    iGroup::Transaction step(interface, name.GetView());
    const Made made = converter.Convert(module, target);
    // The local reference keeps the new module alive until it is in the group. A null result means
    // the pair is not registered, and the old module then stays where it is.
    if (!made.IsNull()) Detail::Replace<true>(interface, module, *made);
}
} // namespace Tessaline
