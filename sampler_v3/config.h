#pragma once
#include "engine/class.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "zove/event_stream.h"
#include "zove/param.h"

namespace Tessaline::Engine
{
// What a class's parameter populator adds to a group's parameter set while it is built.
struct ParameterSetInitaliser
{
    Zove::Core::Access& access;
    Zove::Param::Allocation& allocation;

    void AddParam(Strova::u8 mask, Strova::Key key, Strova::Reference<Zove::Param::Properties, false> properties)
    {
        allocation.AddParam(access, mask, key, std::move(properties));
    }
};
} // namespace Tessaline::Engine

namespace SamplerV3
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

class Component;
class Processor;
class Global;

// The real-time client's per-block function: component, processor, the client object, the
// frames of the block and its events.
using ProcessFunction = void (*)(const Component& component, Processor& processor, Strova::Object& client,
                                 u32 frames, const Zove::EventStream& events);

// What a sampler-based engine tells the core about itself; filled once when its class record
// is built.
struct Config
{
    // Builds the engine's real-time client at every refresh and stores its per-block function
    // in the slot; the caller takes a reference to the result.
    Strova::Object* (*createMap)(const Component& component, Processor& processor, ProcessFunction& slot);
    void (*populateParameters)(Tessaline::Engine::ParameterSetInitaliser& set, u8 mask);
    WView groupLabel;
    u16 maxPolyphony;
    u16 defaultPolyphony;
    u8 envelopeSustain;
    u8 xyPad;
    u8 voiceSourceCount;
    u8 randomSourceCount;
    u8 modEnvCount;
    u8 lfoCount;
    u8 tableCount;
};

// The class record of a sampler-based module: a static object of the engine, never copied.
class Class : public Tessaline::Engine::Class
{
public:
    static constexpr u32 kChunkVersion = 0x3004000;

    Class(u32 product, WView name, Strova::Key classKey, u32 classVersion, WView extension, void (*configure)(Config&),
          Strova::Key kind);

    Config config;
    // The tables the live engines of the class share; null while none lives.
    Global* global;
};
} // namespace SamplerV3
