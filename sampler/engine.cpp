/*
 * Ties the module to the sampler component it creates, which holds the zones and the playback
 * state. Variable changes go to the module base first and then on to the component. Resource
 * collection runs the other way, reading the component's zones into the caller's table.
 */
#include "sampler/engine.h"

#include "zove/stream.h"

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
} // namespace

const Strova::ObjectClass Engine::kObjectType(&Tessaline::Engine::Module::kObjectType,
                                              &Strova::RunTimeTypeIndex<Engine>::value, "Sampler::Engine",
                                              Strova::Key("Sampler::Engine"));

Engine::Engine(Zove::Core::Network& network, Class& record) : Tessaline::Engine::Module(network, record)
{
    m_class = &kObjectType;
    component = new (Heap()) ComponentImpl(GetOwnAccess(), record);
    RegisterStaticComponent_(*component);
}

Engine::~Engine() = default;

void Engine::SetSessionFlags(u32 flags)
{
    // The flags are stored before the notification, so whoever reacts to it reads the new value.
    component->sessionFlags = flags;
    Zove::Module::Notify(*this, 0);
}

void Engine::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Tessaline::Engine::Module::OnSetVariable(key, value);
    if (key == Zove::kSampleRate)
        component->SetSampleRate(value.AsFloat());
    else if (key == Zove::kPPQ)
        component->SetPPQ(value.AsUnsigned());
}

void Engine::OnCollectResources(Resources& resources) const
{
    const u32 type = Strova::RunTimeTypeIndex<DSP::Sample>::value;
    for (const Zone& zone : component->zones)
    {
        const Strova::Array<wchar_t>& path = zone.ref.GetSample().GetName();
        // Zones may share a sample, but the table keeps one entry per path: two zones on the same
        // file insert it once, and the second only writes the type again.
        if (u32* found = resources.SearchValue(path))
            *found = type;
        else
            resources.Insert(path, type);
    }
}

Strova::Reference<Strova::Object> Engine::OnCreateGroupData(Group&)
{
    // Without an override, a group's data is the shared null object, not a null pointer.
    return Strova::Reference<Strova::Object>(&Strova::Detail::gNullObject);
}

void Engine::OnSetCustomParameters(Group&, const DSP::Integral32*) {}
} // namespace Sampler
