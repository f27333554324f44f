#pragma once
#include "engine/class.h"
#include "zove/param.h"

namespace Sampler
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using ByteView = Strova::ArrayViewOfType<const u8>;

class Global;

// What an engine built on the older sampler tells the core about itself; filled once, from
// zeros, when its class record is built.
struct Config
{
    // Adds engine-specific main-page parameters after the sends of every new group.
    void (*mainPageHook)(Zove::Core::Access& access, Zove::Param::Allocation& allocation, u8 mask);
    WView groupNoun;
    u16 maxPolyphony;
    u16 defaultPolyphony;
    u8 extendedEnvelopes;
    u8 xyPad;
    u8 noteSourceCount;
    u8 randomSourceCount;
    u8 modEnvCount;
    u8 lfoCount;
    u8 tableCount;
};

// The class record of an older-sampler module: a static object of the engine, never copied.
class Class : public Tessaline::Engine::Class
{
public:
    static constexpr u32 kChunkVersion = 0x3000000;

    Class(u32 product, WView name, Strova::Key classKey, u32 classVersion, WView extension, void (*configure)(Config&),
          Strova::Key kind);

    Config config;
    // The tables the live engines of the class share; null while none lives.
    Global* global;
};
} // namespace Sampler
