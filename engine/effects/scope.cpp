/*
 * Connects two pass-through modules to their cores: the process callbacks cast the stream slots
 * and forward them, and the cores do the recording. A new window size goes to the core first, then
 * into the module's metadata, and then a recompile is requested. Chunk loading accepts a single
 * version.
 */
#include "engine/effects/scope.h"

#include "strova/core/object_of.h"

namespace Tessaline::Engine
{
struct Scope::Private
{
    static void OnPrepare(iComponent::ProcessInfo& info)
    {
        Scope& self = static_cast<Scope&>(*info.module);
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        self.scope.Process(info.frames, in.left, in.right, out.left, out.right);
    }
};

Scope::Scope(Zove::Core::Network& network) : FxBase(network, kClass)
{
    ForceActive(true);
    SetProcessCallback(&Private::OnPrepare, Strova::Detail::gNullObject);
}

void Scope::SetWindowSize(float seconds)
{
    // The core turns down zero, negative, NaN and infinite values, so none of these reaches the
    // stored property.
    if (!scope.SetWindowSize(seconds)) return;
    using Floats = Strova::ObjectOf<Strova::Array<float>>;
    Strova::Array<float> value;
    value.Push(seconds);
    Strova::Reference<Strova::Object> entry(new (*Strova::Detail::kStandardAllocator)
                                                Floats(std::move(value)));
    GetMetaData().OnStoreObject(Strova::Address(Floats::GetTypeIndex(), kWindowSizeKey), std::move(entry));
    MarkRecompile();
}

bool Scope::OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                          Strova::Array<wchar_t>& error)
{
    // Other versions are turned down before the decoder is touched, and error stays as it was
    // passed in.
    if (version != 4) return false;
    return Module::OnDecodeChunk(version, decoder, session, error);
}

EventMonitor::EventMonitor(Zove::Core::Network& network) : AbstractEventProcessor(network, kClass)
{
    ForceActive(true);
    SetProcessCallback(&OnProcess, Strova::Detail::gNullObject);
}

// Input and output may be the same stream; the core then records the events without copying them.
void EventMonitor::OnProcess(iComponent::ProcessInfo& info)
{
    EventMonitor& self = static_cast<EventMonitor&>(*info.module);
    self.monitor.Process(static_cast<const Zove::EventStream&>(*info.inputs[0]),
                         static_cast<Zove::EventStream&>(*info.outputs[0]));
}
} // namespace Tessaline::Engine
